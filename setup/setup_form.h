#pragma once
// SetUpForm: the configuration dialog. Its design-time table and its three handlers.

#include <array>

#include "runtime/form.h"
#include "settings/settings.h"

namespace tunnix {

class Runtime;

extern const FormDesc kSetUpFormDesc;
extern const std::array<ControlDesc, 12> kSetUpFormControls;

class SetUpForm : public Form {
public:
    SetUpForm(Runtime& rt, Settings& settings) : rt_(rt), settings_(settings) {}
    const FormDesc& desc() const override { return kSetUpFormDesc; }
    void on_load(Window& w) override;
    void on_click(Window& w, std::string_view source) override;

private:
    void ok(Window& w);
    Runtime& rt_;
    Settings& settings_;
};

}  // namespace tunnix
