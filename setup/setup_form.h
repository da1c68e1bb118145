#pragma once
// SetUpForm: the configuration dialog. Its design-time table and its three handlers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/form.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace tunnix {

class Runtime;

extern const FormDesc kSetUpFormDesc;
extern const std::array<ControlDesc, 13> kSetUpFormControls;

// The label above the values that says the settings file could not be read; hidden otherwise.
inline constexpr std::string_view kNoticeLabel = "lblNotice";
inline constexpr std::string_view kUnreadableNotice = "Cannot read control.ini: defaults shown";
// The message box OK shows when the settings could not be written.
inline constexpr std::string_view kSaveFailedTitle = "Tunnix: settings not saved";
std::string save_failed_message(const ProfileFileState& file);

// The window the system's Screen Saver settings name for the dialog to belong to: the number
// after "/c:" (a window handle in decimal), where the argument text has one.
std::optional<uint64_t> setup_owner_window(std::string_view argument_text);

class SetUpForm : public Form {
public:
    SetUpForm(Runtime& rt, Settings& settings) : rt_(rt), settings_(settings) {}
    const FormDesc& desc() const override { return kSetUpFormDesc; }
    void on_load(Window& w) override;
    void on_click(Window& w, std::string_view source) override;

private:
    // Ends the program once the settings are written; otherwise says so and leaves the dialog
    // up with the user's values, so that OK can be pressed again or Cancel.
    void ok(Window& w);
    Runtime& rt_;
    Settings& settings_;
};

}  // namespace tunnix
