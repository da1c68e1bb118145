#pragma once
// The program icon as Qt shows it: the dialog's window icon and its title picture.

#include <QImage>

namespace tunnix::qt {

// The embedded 32 by 32 icon, with its mask as transparency. A null image if it cannot be
// read (the picture and the window icon then stay empty).
QImage program_icon_image();

}  // namespace tunnix::qt
