#pragma once
// The background music: start, completion and close, through the saver window's media control.

#include <cstdint>
#include <string>

namespace tunnix {

class Window;
struct Settings;

inline constexpr const char* kMediaControl = "MMControl1";
inline constexpr const char* kTuneFile = "\\kelvaro.mid";

std::string music_path(const Settings& s);
void music_start(Window& w, const Settings& s);
void music_done(Window& w, int16_t code);
void music_close(Window& w);

}  // namespace tunnix
