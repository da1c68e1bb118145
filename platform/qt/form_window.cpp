/*
 * Implements the window base shared by the native windows, binding a form's description to Qt.
 * Every form handler runs through deliver, which drops events once the window has gone or the
 * program has ended, and turns a ProgramEnded exception into the window going.
 * create_non_visual_controls must run first: it makes the timers on the owner QObject and reserves
 * the media slots, and later calls find controls by name in these maps. A media player is made on
 * first use, and its completions are posted back to the owner's thread. Widgetless controls keep
 * their twip rectangles in plain_geometry_.
 */
#include "platform/qt/form_window.h"

#include <QMetaObject>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <string>

#include "platform/posix/fluid_media.h"
#include "runtime/trace.h"
#include "runtime/units.h"

namespace tunnix::qt {

struct FormWindow::Media {
    std::unique_ptr<posix::FluidMedia> player;
};

FormWindow::FormWindow(QtRuntime& rt, Form& form)
    : rt_(rt),
      form_(form),
      twips_per_pixel_x_(rt.twips_per_pixel_x()),
      twips_per_pixel_y_(rt.twips_per_pixel_y()),
      plain_geometry_(form.desc(), {twips_per_pixel_x_, twips_per_pixel_y_}) {}

FormWindow::~FormWindow() = default;

bool FormWindow::load() {
    // A handler that throws ProgramEnded sets ended_ inside deliver, so the result is false
    // exactly when on_load ended the program.
    deliver([&] { form_.on_load(*this); });
    return !ended_;
}

bool FormWindow::unload_for_close() {
    // A window already gone or ended counts as gone, and on_unload does not run a second time.
    if (gone_ || ended_) return true;
    int16_t cancel = 0;
    deliver([&] { form_.on_unload(*this, cancel); });
    // deliver has already called went() when the handler ended the program.
    if (ended_) return true;
    if (cancel != 0) return false;
    went();
    return true;
}

void FormWindow::went() {
    // The gone_ test makes this run once, so the callback fires once even when the close and the
    // program's end both arrive.
    if (gone_) return;
    gone_ = true;
    // Timers stop so that no further tick is queued; any tick already queued is dropped by
    // deliver.
    for (auto& [name, timer] : timers_) timer->stop();
    if (gone_callback_) gone_callback_();
}

void FormWindow::create_non_visual_controls(QObject* owner) {
    owner_ = owner;
    for (const ControlDesc& c : form_.desc().controls) {
        if (c.kind == ControlKind::Timer) {
            auto* timer = new QTimer(owner);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(c.interval_ms);
            const std::string name(c.name);
            // The timer is tied to owner, so the connection dies with owner; the name copy keeps
            // the tick independent of the description's storage.
            QObject::connect(timer, &QTimer::timeout, owner,
                             [this, name] { deliver([&] { form_.on_timer(*this, name); }); });
            timers_.emplace(name, timer);
        } else if (c.kind == ControlKind::MediaControl) {
            media_.emplace(std::string(c.name), std::make_unique<Media>());
        }
    }
}

void FormWindow::start_timers() {
    for (const ControlDesc& c : form_.desc().controls) {
        if (c.kind != ControlKind::Timer || !c.enabled) continue;
        // Timers that are disabled, unknown, or have an interval of 0 stay stopped.
        if (auto it = timers_.find(c.name); it != timers_.end() && it->second->interval() > 0) it->second->start();
    }
}

void FormWindow::stop_media() {
    // FluidMedia's destructor joins its threads: no completion is posted after it returns,
    // and those already queued die with the owner.
    media_.clear();
}

FormWindow::Media* FormWindow::media(std::string_view control) {
    auto it = media_.find(control);
    if (it == media_.end()) return nullptr;
    Media& m = *it->second;
    if (!m.player) {
        // Made on first use: a saver without music never starts a synthesizer.
        QObject* owner = owner_;
        const std::string name(control);
        // The completion is posted with a queued call, so on_media_done runs on the owner's thread
        // and not on the player's. The lambda captures owner_ as it was when the player was made.
        m.player = std::make_unique<posix::FluidMedia>([this, owner, name](int16_t code) {
            QMetaObject::invokeMethod(
                owner, [this, name, code] { deliver([&] { form_.on_media_done(*this, name, code); }); },
                Qt::QueuedConnection);
        }, rt_.options().media);
    }
    return &m;
}

const ControlDesc* FormWindow::control(std::string_view name) const { return find_control(form_.desc(), name); }

PixelRect FormWindow::to_pixels(BoxGeometry twips) const { return plain_geometry_.grid().to_pixels(twips); }
BoxGeometry FormWindow::to_twips(const PixelRect& p) const { return plain_geometry_.grid().to_twips(p); }

// These are the defaults for controls without a widget: a fixed value is returned, and sets are
// ignored.
int32_t FormWindow::slider_position(std::string_view) { return 0; }
void FormWindow::set_slider_position(std::string_view, int32_t) {}
CheckState FormWindow::check_state(std::string_view) { return CheckState::Cleared; }
void FormWindow::set_check_state(std::string_view, CheckState) {}

BoxGeometry FormWindow::control_geometry(std::string_view name) { return plain_geometry_.get(name); }
void FormWindow::set_control_geometry(std::string_view name, BoxGeometry twips) { plain_geometry_.set(name, twips); }

void FormWindow::set_tab_stop(std::string_view, bool) {}
Surface FormWindow::picture_surface(std::string_view) { return {}; }
void FormWindow::repaint(std::string_view) {}

void FormWindow::set_timer_interval(std::string_view timer, int32_t interval_ms) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    // 0 or less stops it, as it stops a Windows timer (QTimer would tick on every pass).
    if (interval_ms <= 0) {
        it->second->stop();
        // The interval is zeroed so that start_timers, which starts only intervals above 0, leaves
        // the timer stopped.
        it->second->setInterval(0);
        return;
    }
    // A stopped timer stays stopped here; a running one goes on with the new interval.
    it->second->setInterval(interval_ms);
}

void FormWindow::set_media_file_name(std::string_view control, std::string_view path) {
    // Unknown control names give a null Media, and the call does nothing.
    if (Media* m = media(control)) m->player->set_file_name(path);
}

void FormWindow::media_command(std::string_view control, MediaCommand command) {
    if (Media* m = media(control)) m->player->command(command);
}

bool FormWindow::can_paint(std::string_view outcome) {
    // The answer is cached, -1 becoming 0 or 1 on the first call, so the trace is written once.
    // For example, a 24-bit screen gives 1, while an 8-bit screen gives 0 and a trace. With no
    // screen, depth is taken as 0, so the window cannot paint.
    if (can_paint_ < 0) {
        const QScreen* shown_on = widget()->screen();
        const int depth = shown_on ? shown_on->depth() : 0;
        can_paint_ = depth >= 15;
        if (!can_paint_)
            trace("window: the screen has " + std::to_string(depth) + " bits a pixel, too few for Qt to paint on: " +
                  std::string(outcome));
    }
    return can_paint_ == 1;
}

}  // namespace tunnix::qt
