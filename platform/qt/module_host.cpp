#include "platform/qt/module_host.h"

#include <signal.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

#include "platform/qt/qt_runtime.h"
#include "platform/qt/saver_window.h"
#include "platform/qt/x11_background.h"
#include "runtime/trace.h"

namespace tunnix::qt {

namespace {

// The daemon stops a module with SIGTERM and expects it gone at once. The process's end closes
// its sound stream, which stops the tune; the synthesizer's orderly close (its 150 MB
// SoundFont freed, its threads joined) took 80 to 470 ms here, so it is skipped, as ExitSaver
// skips it. _exit is safe in a signal handler, whatever the UI thread is doing.
void end_on_signal(int) { ::_exit(0); }

void install_end_signals() {
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

// The saver window as a child of the owner's window, the same size, never taking input.
class ModuleWindow final : public SaverWindow {
public:
    ModuleWindow(QtRuntime& rt, Form& form, QWindow* owner, QSize size) : SaverWindow(rt, form) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                       Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(false);
        // Made again by the new flags: black from the moment it is mapped, then a child.
        paint_background_before_first_frame(*this, palette().color(QPalette::Window));
        windowHandle()->setParent(owner);
        place(QRect(QPoint(0, 0), size));
    }

    void show_window() override {
        show();
        start_timers();
    }

    void follow_size(QSize size) { follow_geometry(QRect(QPoint(0, 0), size)); }
};

// The owner's window as the X server reports on it.
class OwnerWatch final : public QAbstractNativeEventFilter {
public:
    OwnerWatch(xcb_window_t owner, std::function<void(QSize)> resized) : owner_(owner), resized_(std::move(resized)) {}
    void watch_own(xcb_window_t own) { own_ = own; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                if (e->window == owner_ && e->event == owner_) resized_(QSize(e->width, e->height));
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                // Ours goes with it, first: either way there is nothing left to draw on.
                const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                if (e->window == owner_ || (own_ && e->window == own_)) ::_exit(0);
                break;
            }
            default:
                break;
        }
        return false;
    }

private:
    xcb_window_t owner_;
    xcb_window_t own_ = 0;
    std::function<void(QSize)> resized_;
};

xcb_window_t default_root(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

}  // namespace

void show_in_foreign_window(QtRuntime& rt, Form& form, ForeignWindow target) {
    install_end_signals();
    rt.leave_pointer_to_owner();
    // Makes the application (or ends quietly where there is no display).
    rt.twips_per_pixel_x();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection()) {
        trace("window: a module draws only into an X window");
        rt.end_now();
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t owner = target.screen_root ? default_root(connection) : xcb_window_t(target.id);

    // Events first, then the size: a window destroyed in between is seen either way.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_change_window_attributes_checked(connection, owner, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        rt.end_now();
    }
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, owner), nullptr);
    if (!geometry) rt.end_now();
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    rt.set_foreign_size(size.width(), size.height());

    std::unique_ptr<ModuleWindow> window;
    OwnerWatch watch(owner, [&](QSize now) {
        if (!window || now == window->size()) return;
        rt.set_foreign_size(now.width(), now.height());
        window->follow_size(now);
    });
    qApp->installNativeEventFilter(&watch);

    window = std::make_unique<ModuleWindow>(rt, form, QWindow::fromWinId(WId(owner)), size);
    watch.watch_own(xcb_window_t(window->winId()));
    if (window->load()) {
        window->show_window();
        QEventLoop loop;
        window->on_gone([&loop] { loop.quit(); });
        loop.exec();
    }
    qApp->removeNativeEventFilter(&watch);
}

}  // namespace tunnix::qt
