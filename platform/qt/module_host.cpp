#include "platform/qt/module_host.h"

#include <signal.h>
#include <unistd.h>

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "app/module_form.h"
#include "platform/posix/music_lock.h"
#include "platform/qt/qt_runtime.h"
#include "platform/qt/saver_window.h"
#include "platform/qt/x11_background.h"
#include "runtime/units.h"
#include "settings/settings.h"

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

// The runtime as the module's form sees it: the screen is the window drawn into, and the
// pointer is the owner's, so the pointer counter moves but shows and hides nothing.
class ModuleRuntime final : public posix::PosixRuntime {
public:
    ModuleRuntime(int argc, char** argv, QtRuntime& base) : PosixRuntime(argc, argv), base_(base) {}

    void set_size(int width, int height) {
        width_ = width;
        height_ = height;
    }
    // The modal display, set up by run_module before the form is shown.
    std::function<void(Form&)> display;

    bool another_copy_running() override { return false; }
    void show_modal(Form& form) override { display(form); }
    void yield() override { base_.yield(); }
    int32_t screen_width_twips() override {
        return round_half_even(float(width_) * base_.twips_per_pixel_x());
    }
    int32_t screen_height_twips() override {
        return round_half_even(float(height_) * base_.twips_per_pixel_y());
    }
    float twips_per_pixel_x() override { return base_.twips_per_pixel_x(); }
    float twips_per_pixel_y() override { return base_.twips_per_pixel_y(); }

private:
    QtRuntime& base_;
    int width_ = 0;
    int height_ = 0;
};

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
    void run_handler(const std::function<void()>& handler) { deliver(handler); }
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

std::optional<ModuleStart> module_start_request(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return parse_module_start(arguments, std::getenv("XSCREENSAVER_WINDOW"));
}

void run_module(int argc, char** argv, const ModuleStart& start) {
    install_end_signals();
    if (start.target.kind == ModuleTarget::Kind::Unusable) ::_exit(0);

    QtRuntime base(argc, argv);
    ModuleRuntime rt(argc, argv, base);
    // Makes the application (or ends quietly where there is no display).
    base.twips_per_pixel_x();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection()) base.end_now();
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t owner =
        start.target.kind == ModuleTarget::Kind::Window ? xcb_window_t(start.target.id) : default_root(connection);

    // Events first, then the size: a window destroyed in between is seen either way.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_change_window_attributes_checked(connection, owner, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        base.end_now();
    }
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, owner), nullptr);
    if (!geometry) base.end_now();
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    rt.set_size(size.width(), size.height());

    Settings settings;
    load_module_settings(rt, settings, start.overrides);
    MusicLock music_lock;
    const bool wants_music = settings.Music == 1;
    if (wants_music && !music_lock.try_take()) settings.Music = 0;  // another copy plays it
    ModuleForm form(rt, settings);

    std::unique_ptr<ModuleWindow> window;
    OwnerWatch watch(owner, [&](QSize now) {
        if (!window || now == window->size()) return;
        rt.set_size(now.width(), now.height());
        window->follow_size(now);
    });
    qApp->installNativeEventFilter(&watch);

    rt.display = [&](Form& shown) {
        window = std::make_unique<ModuleWindow>(base, shown, QWindow::fromWinId(WId(owner)), size);
        watch.watch_own(xcb_window_t(window->winId()));
        if (!window->load()) return;
        window->show_window();

        QTimer music_turn;
        if (wants_music && !music_lock.held()) {
            QObject::connect(&music_turn, &QTimer::timeout, [&] {
                if (!music_lock.try_take()) return;
                music_turn.stop();
                window->run_handler([&] { form.on_music_turn(*window, 1); });
            });
            music_turn.start(250);
        }

        QEventLoop loop;
        window->on_gone([&loop] { loop.quit(); });
        loop.exec();
    };
    rt.show_modal(form);
    base.end_now();
}

}  // namespace tunnix::qt
