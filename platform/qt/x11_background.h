#pragma once
// A window's X background, so that the server paints it the moment the window is mapped,
// before Qt's first frame arrives. Does nothing on other platforms.

class QColor;
class QWidget;

namespace tunnix::qt {

// Only black and white are exact on every TrueColor visual; the saver uses black.
void paint_background_before_first_frame(QWidget& window, const QColor& colour);

}  // namespace tunnix::qt
