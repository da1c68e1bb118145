#pragma once
// One run of the Linux program on its own Xvfb, with a settings folder and a runtime folder
// of its own, and what the tests ask of it: the frame on the screen, the settings file.

#include <chrono>
#include <filesystem>
#include <string>

#include "process.h"
#include "x_server.h"

namespace tunnix::e2e {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class Session {
public:
    Session(int width, int height, int dpi);

    XServer& x() { return x_; }
    const std::filesystem::path& scratch() const { return scratch_.path(); }
    std::filesystem::path settings_dir() const;   // the "Windows directory"
    std::filesystem::path settings_file() const;  // control.ini in it
    void write_settings(const std::string& text) const;
    std::string settings_text() const;

    // The program with this argument text (split at blanks), in this session.
    Process start(const std::string& arguments, const StartOptions& options = {}) const;
    Env env() const;

    // The cell of the frame sheet the screen shows in `box`, stretched to the box's size
    // with black everywhere else; -1 when the screen shows anything else.
    int frame_on_screen(const Rect& box);
    // Polls the screen until it shows a frame in `box`; -1 at the timeout.
    int wait_for_frame(const Rect& box, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Polls until the screen shows a frame other than `cell`; -1 at the timeout.
    int wait_for_other_frame(const Rect& box, int cell, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    XServer x_;
    TempDir scratch_;
};

}  // namespace tunnix::e2e
