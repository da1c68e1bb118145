#include "platform/qt/x11_background.h"

#include <QColor>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace tunnix::qt {

void paint_background_before_first_frame(QWidget& window, const QColor& colour) {
    // Only on xcb: the offscreen platform answers for X11 too, without a connection of its own.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    // Qt creates its windows with no background, so until its first paint the screen
    // would keep showing whatever was there.
    const uint32_t pixel = colour.rgb() & 0xFFFFFFu;
    xcb_change_window_attributes(x11->connection(), xcb_window_t(window.winId()), XCB_CW_BACK_PIXEL, &pixel);
}

}  // namespace tunnix::qt
