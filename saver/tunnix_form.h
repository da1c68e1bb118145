#pragma once
// Tunnix: the full-screen saver window. Its design-time table and its handlers.

#include <array>
#include <optional>

#include "runtime/form.h"
#include "saver/frame_sheet.h"
#include "saver/stretch.h"

namespace tunnix {

class Runtime;
struct Settings;

extern const FormDesc kTunnixFormDesc;
extern const std::array<ControlDesc, 4> kTunnixFormControls;

// Pointer reports closer than this to the previous one (in twips, on either axis) do not
// end the saver: less than one pixel at any usual DPI.
inline constexpr float kPointerSlackTwips = 3.0f;

class TunnixForm : public Form {
public:
    TunnixForm(Runtime& rt, Settings& settings);
    const FormDesc& desc() const override { return kTunnixFormDesc; }
    void on_load(Window& w) override;
    void on_unload(Window& w, int16_t& cancel) override;
    void on_click(Window& w, std::string_view source) override;
    void on_key_down(Window& w, int16_t key_code, ShiftKeys shift) override;
    void on_pointer_move(Window& w, Buttons button, ShiftKeys shift, float x, float y) override;
    void on_timer(Window& w, std::string_view timer) override;
    // The screen changed size: the box is laid out again from the new size, as at load.
    void on_resize(Window& w) override;
    void on_media_done(Window& w, std::string_view control, int16_t code) override;
    // A window that takes the keys from the saver could sit over it: the saver ends, as any
    // input would end it.
    void on_deactivate(Window& w) override;

    int16_t frame_index() const { return FrameIndex; }

private:
    Runtime& rt_;
    Settings& settings_;
    std::optional<FrameSheet> sheet_;
    Stretcher stretcher_;
    // Empty at first; an empty position counts as 0, which 0.0f stands for exactly.
    float OldX = 0;
    float OldY = 0;
    int16_t FrameIndex = 0;
};

}  // namespace tunnix
