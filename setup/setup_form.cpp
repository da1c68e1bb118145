#include "setup/setup_form.h"

#include <algorithm>

#include "pointer/pointer.h"
#include "runtime/runtime.h"
#include "runtime/trace.h"
#include "settings/settings.h"

namespace tunnix {

namespace {
using K = ControlKind;

ControlDesc label(std::string_view name, TwipsRect r, std::string_view caption, int tab,
                  FontDesc font = {}, std::string_view buddy = {}) {
    ControlDesc c{K::Label, name, r, caption, tab};
    c.font = font;
    c.tab_stop = false;
    c.buddy = buddy;
    return c;
}

ControlDesc slider(std::string_view name, TwipsRect r, int tab) {
    ControlDesc c{K::Slider, name, r, {}, tab};
    c.min = kSliderMin;
    c.max = kSliderMax;
    c.small_step = 1;
    c.large_step = 5;
    c.tick_every = 1;
    return c;
}

ControlDesc button(std::string_view name, TwipsRect r, std::string_view caption, int tab, bool is_default,
                   bool is_cancel) {
    ControlDesc c{K::PushButton, name, r, caption, tab};
    c.is_default = is_default;
    c.is_cancel = is_cancel;
    return c;
}

ControlDesc picture(std::string_view name, TwipsRect r, int tab) {
    ControlDesc c{K::PictureBox, name, r, {}, tab};
    c.picture = PictureSource::ProgramIcon;
    c.tab_stop = false;  // no handler and no focus mark: nothing for the focus to do there
    return c;
}

ControlDesc check_box(std::string_view name, TwipsRect r, std::string_view caption, int tab) {
    return ControlDesc{K::CheckBox, name, r, caption, tab};
}

// Between the title block and the first slider, as wide as the title; shown only when there is
// something to say, in one line.
ControlDesc notice(std::string_view name, TwipsRect r) {
    ControlDesc c = label(name, r, {}, -1);
    c.visible = false;
    return c;
}

const FontDesc kTitleFont{"MS Sans Serif", 7.8f, 700};
}  // namespace

std::optional<uint64_t> setup_owner_window(std::string_view argument_text) {
    // The first "/c" is the one that chose configure mode.
    const size_t at = argument_text.find("/c");
    if (at == std::string_view::npos || argument_text.substr(at + 2, 1) != ":") return std::nullopt;
    uint64_t number = 0;
    size_t digits = 0;
    for (char ch : argument_text.substr(at + 3)) {
        if (ch < '0' || ch > '9') break;
        if (number > (UINT64_MAX - uint64_t(ch - '0')) / 10) return std::nullopt;  // names no window
        number = number * 10 + uint64_t(ch - '0');
        ++digits;
    }
    if (digits == 0 || number == 0) return std::nullopt;
    return number;
}

std::string save_failed_message(const ProfileFileState& file) {
    std::string text = "The settings could not be saved: writing to " + file.path + " failed";
    if (!file.unreadable.empty()) text += " (" + file.unreadable + ")";
    return text +
           ".\n\nYour choices are still in the dialog: press OK to try again, or Cancel to leave "
           "without saving.";
}

// In the order of the tab places, 0 to 11, then the notice, which has none.
const std::array<ControlDesc, 13> kSetUpFormControls = {
    button("cmdOK", {1560, 2160, 972, 372}, "&OK", 0, true, false),
    button("cmdCancel", {2760, 2160, 972, 372}, "&Cancel", 1, false, true),
    slider("sldSpeed", {1440, 1320, 2172, 372}, 2),
    slider("sldSize", {1440, 1680, 2172, 372}, 3),
    check_box("chkMusic", {240, 2040, 732, 252}, "&Music", 4),
    // The captions' access keys lead to the slider beside them, not to the next tab place.
    label("Label1", {240, 1320, 1212, 252}, "&Tunnix speed", 5, {}, "sldSpeed"),
    label("Label2", {720, 120, 3132, 192}, "Kelvaro Tunnix Screen Saver", 6, kTitleFont),
    picture("Picture1", {120, 360, 384, 384}, 7),
    label("Label3", {720, 360, 2568, 192}, "BETA v.0.8 2026 Tunnix team", 8),
    label("Label4", {720, 600, 3132, 192}, "Email: tunnix@example.com", 9),
    label("Label5", {720, 840, 3132, 192}, "Web: https://tunnix.example.com", 10),
    label("Label6", {240, 1680, 1212, 252}, "Tunnix &size", 11, {}, "sldSize"),
    notice(kNoticeLabel, {120, 1068, 3732, 216}),
};

const FormDesc kSetUpFormDesc{
    .name = "SetUpForm",
    .caption = "Tunnix Screen Saver Setup",
    .frame = FormFrame::FixedDialogNoControlBox,
    .client_width = 3960,
    .client_height = 2700,
    .left = 2580,
    .top = 2316,
    .icon = PictureSource::ProgramIcon,
    .controls = kSetUpFormControls,
};

void SetUpForm::on_load(Window& w) {
    // A hand-edited file may hold anything: each value is taken into its control's range.
    for (const SettingRow& row : kSettingRows) {
        const int32_t position = control_position(row, settings_.*row.field);
        if (row.kind == SettingControl::Slider)
            w.set_slider_position(row.control, position);
        else
            w.set_check_state(row.control, static_cast<CheckState>(position));
    }
    // The load sequence took the defaults for a file it could not read: the user must not
    // take them for the saved values.
    const ProfileFileState file = rt_.profile_file_state(kSettingsFile);
    if (!file.unreadable.empty()) {
        trace("settings: " + file.path + " cannot be read (" + file.unreadable + ")");
        w.show_label(kNoticeLabel, kUnreadableNotice);
    }
    ShowMouse(rt_);
}

void SetUpForm::on_click(Window& w, std::string_view source) {
    if (source == "cmdOK") ok(w);
    if (source == "cmdCancel") rt_.end_now();
}

void SetUpForm::ok(Window& w) {
    for (const SettingRow& row : kSettingRows) {
        const int32_t position = row.kind == SettingControl::Slider
                                     ? w.slider_position(row.control)
                                     : static_cast<int32_t>(w.check_state(row.control));
        settings_.*row.field = value_at(row, position);
    }
    if (!save_settings(rt_, settings_)) {
        w.show_message(kSaveFailedTitle, save_failed_message(rt_.profile_file_state(kSettingsFile)));
        return;
    }
    rt_.end_now();
}

}  // namespace tunnix
