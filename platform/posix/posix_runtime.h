#pragma once
// The Runtime duties every Linux layer shares, whatever draws its windows: the single-copy
// lock, the command line (text and words), the immediate end, the pointer counter, the
// settings file in $XDG_CONFIG_HOME/tunnix, the Windows directory, the frame sheet compiled
// in, $XSCREENSAVER_WINDOW and the music turn (music_lock.h).
//
// A layer deriving from it still provides the window duties: show_modal, yield, the screen
// metrics (screen_width_twips, screen_height_twips, twips_per_pixel_x, twips_per_pixel_y),
// the Window it hands to the form's handlers, hosts_modules and show_in_window (false and a
// trace line where it draws no modules), and the pointer's look: pointer_count_changed hides
// the pointer while the count is below 0 and shows it again from 0.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/music_lock.h"
#include "runtime/runtime.h"

namespace tunnix::posix {

class PosixRuntime : public Runtime {
public:
    // argv[0] is the program's name; the rest is the command line.
    PosixRuntime(int argc, char** argv);

    bool another_copy_running() override;
    std::string argument_text() override;
    // No teardown, no exit-time destructors: by the signal that closed the window when one did
    // (close_on_signal.h), else exit code 0.
    [[noreturn]] void end_now() override;

    int32_t show_cursor(int32_t show) final;

    int32_t get_private_profile_int(std::string_view section, std::string_view key, int32_t default_value,
                                    std::string_view file) override;
    bool write_private_profile_string(std::string_view section, std::string_view key, std::string_view value,
                                      std::string_view file) override;
    ProfileFileState profile_file_state(std::string_view file) override;
    uint32_t get_windows_directory(char* buffer, uint32_t size) override;

    std::span<const uint8_t> frame_sheet_bytes() override;

    std::vector<std::string> argument_words() override;
    std::optional<std::string> module_window_variable() override;
    bool take_music_turn() override;

    int32_t cursor_count() const { return cursor_count_; }

protected:
    // The counter has moved: the layer shows or hides the pointer (hidden below 0). Called
    // on every move; a layer with nothing on the screen yet applies the count when it has.
    virtual void pointer_count_changed(int32_t count) { (void)count; }

private:
    std::vector<std::string> argument_words_;
    std::string argument_text_;
    int32_t cursor_count_ = 0;
    MusicLock music_lock_;
};

}  // namespace tunnix::posix
