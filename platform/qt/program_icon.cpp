#include "platform/qt/program_icon.h"

#include "platform/posix/embedded_assets.h"

namespace tunnix::qt {

QImage program_icon_image() {
    const auto bytes = posix::embedded_program_icon();
    // Qt's own ICO reader (part of Qt Gui's image formats) applies the AND mask as alpha.
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "ICO");
}

}  // namespace tunnix::qt
