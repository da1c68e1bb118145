#include "platform/qt/qt_runtime.h"

#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/close_on_signal.h"
#include "platform/posix/qt_module.h"
#include "platform/qt/dialog_window.h"
#include "platform/qt/saver_window.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::qt {

namespace {

char kProgramName[] = "tunnix";

void trace_qt_message(const QString& text) { trace("window: Qt: " + text.toStdString()); }

void to_trace(QtMsgType, const QMessageLogContext&, const QString& text) {
    trace_qt_message(text);
    // Qt's Wayland platform says this as the connection fails, then ends the program with
    // exit code 1 itself. The native layers take a compositor gone, or one that sent what
    // cannot be read, for a close from outside, which ends with 0: so does this one.
    if (text.startsWith(QLatin1String("The Wayland connection"))) {
        trace("wayland: the connection to the compositor is gone");
        ::_exit(0);
    }
}

}  // namespace

void trace_qt_messages() { qInstallMessageHandler(to_trace); }

QtRuntime::QtRuntime(int argc, char** argv, QtRuntimeOptions options)
    : PosixRuntime(argc, argv), options_(options) {
    // Qt sees only the program's name: the program takes no options of Qt's either.
    qt_argv_[0] = argc > 0 && argv && argv[0] ? argv[0] : kProgramName;
}

QtRuntime::~QtRuntime() {
    if (cursor_blank_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void QtRuntime::pointer_count_changed(int32_t) { apply_cursor(); }

void QtRuntime::apply_cursor() {
    // Without an application yet there is nothing on the screen to hide: the counter alone
    // moves, and ensure_application applies it.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const bool blank = cursor_count() < 0;
    if (blank == cursor_blank_) return;
    if (blank)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
        QGuiApplication::restoreOverrideCursor();
    cursor_blank_ = blank;
}

namespace {

// Whether the window being opened is the setup dialog, whose failure to come the user must
// learn of; a saver with nothing to show on ends quietly.
bool dialog_wanted = false;

[[noreturn]] void nowhere_to_open(const std::string& why) {
    if (dialog_wanted) posix::setup_dialog_failed(why);
    trace("window: " + why);
    ::_exit(0);
}

// Where Qt can only try X (no platform asked for, no Wayland session) and the native X layer
// found no X server there, the start ends before Qt loads any platform plugin.
bool no_display_for_certain(bool no_native_layer) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qgetenv("XDG_SESSION_TYPE") == "wayland")
        return false;
    return no_native_layer;
}

// Elsewhere only Qt knows which platform it will take and whether it starts (a Wayland
// socket with no server, a platform it does not have, X named with no server behind it):
// when none does, it says why and calls qFatal, which aborts. While the application is made,
// its messages are held here; a fatal one is a start with nothing to show on, which ends
// quietly like every such start, what Qt said going to the trace. A start that succeeds
// hands the held messages to the handler that was there before (the program's: the trace).
class PlatformStartWatch {
public:
    PlatformStartWatch() { previous_ = qInstallMessageHandler(&PlatformStartWatch::hold); }
    ~PlatformStartWatch() {
        qInstallMessageHandler(previous_);
        std::vector<Held> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (const Held& m : held) {
            const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                             m.function.empty() ? nullptr : m.function.c_str(),
                                             m.category.empty() ? nullptr : m.category.c_str());
            qt_message_output(m.type, context, m.text);
        }
    }
    // Ends quietly: what Qt said while starting goes to the trace with the reason.
    [[noreturn]] void give_up(const std::string& why) {
        std::lock_guard lock(mutex_);
        for (const Held& m : held_) trace_qt_message(m.text);
        nowhere_to_open(why);
    }
    PlatformStartWatch(const PlatformStartWatch&) = delete;
    PlatformStartWatch& operator=(const PlatformStartWatch&) = delete;

private:
    struct Held {
        QtMsgType type;
        std::string file, function, category;
        int line;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::lock_guard lock(mutex_);
        if (type == QtFatalMsg) {
            for (const Held& m : held_) trace_qt_message(m.text);
            trace_qt_message(text);
            const std::string said = text.section(QLatin1Char('\n'), 0, 0).toStdString();
            nowhere_to_open("no platform to show a window on" + (said.empty() ? std::string() : " (Qt: " + said + ")"));
        }
        held_.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                         context.category ? context.category : "", context.line, text});
    }

    static inline std::mutex mutex_;
    static inline std::vector<Held> held_;
    static inline QtMessageHandler previous_ = nullptr;
};

// Why a platform that started has nowhere to show a window: no screen at all (linuxfb
// without a framebuffer), or platforms that draw only into memory (offscreen, minimal). A
// window there would be seen by nobody, and the saver would run unseen, holding the
// single-copy lock, until killed. Empty where a window can be seen.
std::string nowhere_to_show() {
    const QString platform = QGuiApplication::platformName();
    if (!QGuiApplication::primaryScreen()) return "the platform " + platform.toStdString() + " has no screen";
    if (platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal")))
        return "the platform " + platform.toStdString() + " shows nothing on a screen";
    return {};
}

}  // namespace

void QtRuntime::ensure_application() {
    if (!QCoreApplication::instance()) {
        if (no_display_for_certain(options_.no_native_layer)) nowhere_to_open("no display to show a window on");
        // One pixel of ours is one device pixel: twips are converted with the screen's own
        // DPI, which Qt's scaling would otherwise fold into a device pixel ratio.
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        qunsetenv("QT_SCALE_FACTOR");
        qunsetenv("QT_SCREEN_SCALE_FACTORS");
        QCoreApplication::setApplicationName(QStringLiteral("tunnix"));
        {
            PlatformStartWatch watch;
            app_ = std::make_unique<QApplication>(qt_argc_, qt_argv_);
            if (const std::string why = nowhere_to_show(); !why.empty())
                watch.give_up(why + ": no screen to show a window on");
        }
        QApplication::setQuitOnLastWindowClosed(false);
    }
    if (!metrics_known_) {
        float dpi_x = options_.forced_dpi;
        float dpi_y = options_.forced_dpi;
        if (!(options_.forced_dpi > 0)) {
            QScreen* screen = QGuiApplication::primaryScreen();
            dpi_x = screen ? float(screen->logicalDotsPerInchX()) : 0;
            dpi_y = screen ? float(screen->logicalDotsPerInchY()) : 0;
        }
        twips_per_pixel_x_ = twips_per_pixel_for_dpi(dpi_x);
        twips_per_pixel_y_ = twips_per_pixel_for_dpi(dpi_y);
        metrics_known_ = true;
    }
    apply_cursor();
}

std::unique_ptr<FormWindow> QtRuntime::open(Form& form) {
    dialog_wanted = form.desc().frame == FormFrame::FixedDialogNoControlBox;
    ensure_application();
    std::unique_ptr<FormWindow> window;
    switch (form.desc().frame) {
        case FormFrame::NoneMaximized:
            window = std::make_unique<SaverWindow>(*this, form);
            break;
        case FormFrame::FixedDialogNoControlBox:
            window = std::make_unique<DialogWindow>(*this, form);
            break;
    }
    if (!window->load()) return nullptr;
    window->show_window();
    if (!window->widget()->windowHandle())
        trace("window: Qt made no native window for " + std::string(form.desc().name));
    return window;
}

void QtRuntime::show_modal(Form& form) {
    std::unique_ptr<FormWindow> window = open(form);
    if (!window || window->gone()) return;
    QEventLoop loop;
    window->on_gone([&loop] { loop.quit(); });
    posix::CloseOnSignal close_on_signal;
    std::unique_ptr<QSocketNotifier> close_requests;
    if (posix::CloseOnSignal::fd() >= 0) {
        close_requests = std::make_unique<QSocketNotifier>(posix::CloseOnSignal::fd(), QSocketNotifier::Read);
        QWidget* widget = window->widget();
        QObject::connect(close_requests.get(), &QSocketNotifier::activated, widget, [widget] {
            if (posix::CloseOnSignal::take_request()) widget->close();
        });
    }
    loop.exec();
}

void QtRuntime::yield() {
    ensure_application();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtRuntime::show_in_window(Form&, ForeignWindow) { trace("window: a module draws only into an X window"); }

int32_t QtRuntime::screen_width_twips() {
    ensure_application();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? round_half_even(float(screen->geometry().width()) * twips_per_pixel_x_) : 0;
}

int32_t QtRuntime::screen_height_twips() {
    ensure_application();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? round_half_even(float(screen->geometry().height()) * twips_per_pixel_y_) : 0;
}

float QtRuntime::twips_per_pixel_x() {
    ensure_application();
    return twips_per_pixel_x_;
}

float QtRuntime::twips_per_pixel_y() {
    ensure_application();
    return twips_per_pixel_y_;
}

}  // namespace tunnix::qt
