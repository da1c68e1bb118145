#pragma once
// The media control on MCI's command interface (never command strings): open a file by name
// on the device its type selects, play with a completion notice, close. Failures are silent.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/media_command.h"

namespace tunnix::win32 {

class MciPlayer {
public:
    ~MciPlayer() { close(); }

    void set_file_name(std::string_view path) { file_ = path; }
    // Play's notice goes to notify.
    void command(MediaCommand command, HWND notify);

    // Maps an MM_MCINOTIFY to the completion code (1 played to its end, 2 superseded,
    // 4 aborted, 8 failed), or -1 when the notice is about another device.
    int16_t completion_code(WPARAM flags, LPARAM device) const;

private:
    void open();
    void play(HWND notify);
    void close();

    std::string file_;
    UINT device_ = 0;
};

}  // namespace tunnix::win32
