#pragma once
// What the saver window makes of the pointer's raw events, the same on every platform.
//
// A click is a press and its release over the window (or its covers on other screens); a
// release whose press went elsewhere is none, and a held button does nothing. Every button
// counts, the side buttons (back, forward) too. A turn of the wheel, either way and either
// wheel, is a click of its own: a notch has no press to wait for (Windows reports one message
// per notch; X reports buttons 4 to 7 as a press and a release, which the rule above makes a
// click already, but toolkits hand them on as wheel turns).
//
// The first pointer report is made by the window itself, from the pointer's position, as soon
// as the window is shown, unless the system has reported first. The form's first report only
// records where the pointer rests, so making it at once is never wrong: a later report from
// the system at the same place is within the slack, and one from a real move ends the saver,
// as it should. Waiting for the system instead (a guessed delay) would leave a span in which
// the saver ran with no resting place recorded, and a first move then would be taken for it.

namespace tunnix {

class PointerInput {
public:
    void button_pressed() { button_down_ = true; }
    // True when this release completes a click.
    bool button_released() {
        const bool click = button_down_;
        button_down_ = false;
        return click;
    }
    // True: a wheel notch completes a click by itself. A press before it is spent with it.
    bool wheel_turned() {
        button_down_ = false;
        return true;
    }
    // Any report delivered to the form, the window's own first one included.
    void reported() { reported_ = true; }
    // Asked once the window is shown: true when the window must make the first report itself.
    bool first_report_due() const { return !reported_; }

private:
    bool button_down_ = false;
    bool reported_ = false;
};

}  // namespace tunnix
