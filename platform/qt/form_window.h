#pragma once
// What both native windows share: the form's table, the delivery of events to its
// handlers, the timers, the media control and the close from outside.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/qt/qt_runtime.h"
#include "runtime/control_geometry.h"
#include "runtime/runtime.h"

class QObject;
class QTimer;
class QWidget;

namespace tunnix::qt {

// A control's rectangle in whole pixels; 64-bit so that sums and ends cannot overflow.
using PixelRect = PixelBox;

class FormWindow : public Window {
public:
    FormWindow(QtRuntime& rt, Form& form);
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    Form& form() { return form_; }
    virtual QWidget* widget() = 0;

    // Runs on_load. False when a handler ended the program.
    bool load();
    // After on_load: shows the window, then starts its timers.
    virtual void show_window() = 0;

    // A close request from outside the program's own handlers: on_unload runs first, and
    // unless it cancels, the window goes. Returns true when it goes.
    bool unload_for_close();

    // Called once when the window has gone: closed from outside, or the program ended.
    void on_gone(std::function<void()> callback) { gone_callback_ = std::move(callback); }
    bool gone() const { return gone_; }
    bool ended() const { return ended_; }

    // Window: what the base provides for controls that have no widget (timers, the media
    // control, hidden boxes). Windows with widgets override and fall back to these.
    int32_t slider_position(std::string_view slider) override;
    void set_slider_position(std::string_view slider, int32_t position) override;
    CheckState check_state(std::string_view box) override;
    void set_check_state(std::string_view box, CheckState state) override;
    BoxGeometry control_geometry(std::string_view control) override;
    void set_control_geometry(std::string_view control, BoxGeometry twips) override;
    void set_tab_stop(std::string_view control, bool tab_stop) override;
    // Every tick is drawn: this layer does not yet know when the display can show one.
    bool frame_wanted(std::string_view) override { return true; }
    Surface picture_surface(std::string_view box) override;
    void repaint(std::string_view box) override;
    void set_timer_interval(std::string_view timer, int32_t interval_ms) override;
    void set_media_file_name(std::string_view control, std::string_view path) override;
    void media_command(std::string_view control, MediaCommand command) override;

protected:
    // Every handler runs through here: nothing is delivered once the window has gone or the
    // program has ended, and a test runtime's end stops the window for good.
    template <class Handler>
    void deliver(Handler&& handler) {
        if (gone_ || ended_) return;
        try {
            handler();
        } catch (const ProgramEnded&) {
            ended_ = true;
            went();
        }
    }

    // Creates the timers and media controls of the table; the QObjects live on `owner`.
    void create_non_visual_controls(QObject* owner);
    void start_timers();
    // Must run in the derived destructor, while the owner is still whole: after it, no
    // completion can be queued any more.
    void stop_media();
    // The window has gone (the derived class hides it first).
    void went();

    // Whether Qt can paint on the window's screen: not on one of fewer than 15 bits a pixel (an
    // 8-bit colour-mapped X server), where each attempt fails with a warning. There the window
    // keeps its updates off and shows nothing of its own; the trace says so once, with what
    // that means for this window (`outcome`).
    bool can_paint(std::string_view outcome);

    const ControlDesc* control(std::string_view name) const;
    PixelRect to_pixels(BoxGeometry twips) const;
    BoxGeometry to_twips(const PixelRect& pixels) const;

    QtRuntime& rt_;
    Form& form_;
    float twips_per_pixel_x_;
    float twips_per_pixel_y_;

private:
    struct Media;
    Media* media(std::string_view control);

    QObject* owner_ = nullptr;
    std::map<std::string, QTimer*, std::less<>> timers_;
    std::map<std::string, std::unique_ptr<Media>, std::less<>> media_;
    ControlGeometry plain_geometry_;
    std::function<void()> gone_callback_;
    bool gone_ = false;
    bool ended_ = false;
    int can_paint_ = -1;  // unknown, no, yes
};

}  // namespace tunnix::qt
