#pragma once
// A runtime that records what the program asks of the platform, for tests without a display.
// end_now throws ProgramEnded, so "nothing after it runs" can be observed.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/units.h"
#include "settings/ini_text.h"
#include "runtime/visible_part.h"

namespace tunnix::fake {

using tunnix::ProgramEnded;

struct ProfileKey {
    std::string section, key;
    bool operator<(const ProfileKey& o) const { return std::tie(section, key) < std::tie(o.section, o.key); }
};

class FakeWindow : public Window {
public:
    std::map<std::string, int32_t, std::less<>> sliders;
    std::map<std::string, int16_t, std::less<>> checks;
    std::map<std::string, BoxGeometry, std::less<>> geometry;  // as stored: whole pixels, in twips
    std::map<std::string, bool, std::less<>> tab_stops;
    std::map<std::string, int32_t, std::less<>> timer_intervals;
    std::vector<std::string> media;  // "file:<path>", "Open", "Play", "Close"
    std::vector<std::string> calls;  // every call, in order
    std::vector<std::string>* shared_log = nullptr;  // the runtime's log too, to see the order across both
    int repaints = 0;
    float tpp_x = 12, tpp_y = 12;
    int32_t screen_w_px = 800, screen_h_px = 600;
    std::vector<uint32_t> pixels;  // the visible part of the display box
    Surface surface;

    int32_t slider_position(std::string_view s) override { return sliders.at(std::string(s)); }
    void set_slider_position(std::string_view s, int32_t p) override {
        log("slider " + std::string(s));
        sliders[std::string(s)] = p;
    }
    // Stored as the numbers the settings file holds, so tests can set any value.
    CheckState check_state(std::string_view b) override { return static_cast<CheckState>(checks.at(std::string(b))); }
    void set_check_state(std::string_view b, CheckState v) override {
        log("check " + std::string(b));
        checks[std::string(b)] = static_cast<int16_t>(v);
    }
    BoxGeometry control_geometry(std::string_view c) override { return geometry.at(std::string(c)); }
    void set_control_geometry(std::string_view c, BoxGeometry g) override {
        log("geometry " + std::string(c));
        // Like the platform: each value becomes whole pixels and reads back converted.
        auto snap = [](float v, float tpp) { return pixels_to_twips(twips_to_pixels(v, tpp), tpp); };
        BoxGeometry s{snap(g.left, tpp_x), snap(g.top, tpp_y), snap(g.width, tpp_x), snap(g.height, tpp_y)};
        if (s.width < 0) s.width = 0;
        if (s.height < 0) s.height = 0;
        geometry[std::string(c)] = s;
        make_surface(s);
    }
    void set_tab_stop(std::string_view c, bool t) override {
        log("tab_stop " + std::string(c));
        tab_stops[std::string(c)] = t;
    }
    // What frame_wanted answers; each question is counted.
    bool wants_frames = true;
    int frame_questions = 0;
    bool frame_wanted(std::string_view) override {
        ++frame_questions;
        return wants_frames;
    }
    Surface picture_surface(std::string_view) override { return surface; }
    // Set: the window enlarges pictures itself and keeps the last one it was given.
    bool enlarges = false;
    struct Enlarged {
        IndexedPicture picture;
        int32_t width, height;
    };
    std::optional<Enlarged> enlarged;
    bool show_enlarged(std::string_view, const IndexedPicture& picture, int32_t width, int32_t height) override {
        if (!enlarges) return false;
        log("show_enlarged");
        enlarged = Enlarged{picture, width, height};
        return true;
    }
    void repaint(std::string_view) override {
        log("repaint");
        ++repaints;
    }
    void set_timer_interval(std::string_view t, int32_t ms) override {
        log("timer " + std::string(t));
        timer_intervals[std::string(t)] = ms;
    }
    void set_media_file_name(std::string_view, std::string_view path) override {
        log("media file");
        media.push_back("file:" + std::string(path));
    }
    void media_command(std::string_view, MediaCommand cmd) override {
        const std::string name = cmd == MediaCommand::Open   ? "Open"
                                 : cmd == MediaCommand::Play ? "Play"
                                                             : "Close";
        log("media " + name);
        media.push_back(name);
    }

    std::map<std::string, std::string, std::less<>> labels_shown;  // label: its text
    struct Message {
        std::string title, text;
    };
    std::vector<Message> messages;
    void show_label(std::string_view label, std::string_view text) override {
        log("show_label " + std::string(label));
        labels_shown[std::string(label)] = std::string(text);
    }
    void show_message(std::string_view title, std::string_view text) override {
        log("show_message");
        messages.push_back({std::string(title), std::string(text)});
    }

    void log(std::string entry) {
        if (shared_log) shared_log->push_back(entry);
        calls.push_back(std::move(entry));
    }

    // The box's pixel rectangle on the screen.
    struct PixelRect {
        int64_t left, top, width, height;
    };
    PixelRect box_pixels(std::string_view c) const {
        const BoxGeometry& g = geometry.at(std::string(c));
        return {twips_to_pixels(g.left, tpp_x), twips_to_pixels(g.top, tpp_y), twips_to_pixels(g.width, tpp_x),
                twips_to_pixels(g.height, tpp_y)};
    }

private:
    void make_surface(const BoxGeometry& g) {
        const VisiblePart v = visible_part({twips_to_pixels(g.left, tpp_x), twips_to_pixels(g.top, tpp_y),
                                            twips_to_pixels(g.width, tpp_x), twips_to_pixels(g.height, tpp_y)},
                                           screen_w_px, screen_h_px);
        surface = {};
        if (v.empty()) return;
        pixels.assign(size_t(v.width) * size_t(v.height), 0xDEADBEEFu);
        surface = {pixels.data(), v.width, v.height, v.width, v.origin_x, v.origin_y};
    }
};

class FakeRuntime : public Runtime {
public:
    bool other_copy = false;
    std::string arguments;
    int32_t cursor_counter = 0;
    std::vector<int32_t> cursor_results;  // what each show_cursor call returned
    std::map<ProfileKey, std::string> profile;  // present keys and their value text
    std::vector<std::string> profile_writes;    // "Section|Key|Value" in order
    int profile_reads = 0;
    bool writes_fail = false;
    // What profile_file_state answers: the file's full name, and why it cannot be read.
    std::string settings_path = "C:\\WINDOWS\\control.ini";
    std::string settings_unreadable;
    std::string windows_directory = "C:\\WINDOWS";
    std::vector<uint32_t> windows_directory_sizes;  // the buffer size of each ask
    std::vector<std::string> calls;
    std::vector<std::string> shown;  // names of forms shown modally
    std::function<void(Form&, FakeWindow&)> on_show;  // drives the shown window, if set
    Form* showing = nullptr;  // the form whose window is up, during show_modal
    FakeWindow window;
    int yields = 0;
    std::function<void()> on_yield;
    std::vector<uint8_t> sheet;
    // Modules: off unless a test asks for them.
    bool modules = false;
    std::vector<std::string> words;               // the command line's words
    std::optional<std::string> module_window;     // $XSCREENSAVER_WINDOW
    std::vector<ForeignWindow> foreign_windows;   // the target of each show_in_window
    bool music_turn_held_elsewhere = false;       // another copy plays the tune
    bool music_turn_mine = false;
    int music_turn_asks = 0;

    FakeRuntime() { window.shared_log = &calls; }
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;

    bool another_copy_running() override {
        calls.push_back("another_copy_running");
        return other_copy;
    }
    std::string argument_text() override {
        calls.push_back("argument_text");
        return arguments;
    }
    [[noreturn]] void end_now() override {
        calls.push_back("end_now");
        throw ProgramEnded{};
    }
    int32_t show_cursor(int32_t show) override {
        calls.push_back(show ? "show_cursor(TRUE)" : "show_cursor(FALSE)");
        cursor_counter += show ? 1 : -1;
        cursor_results.push_back(cursor_counter);
        return cursor_counter;
    }
    // Each value text is read by the INI rules the Linux profile file uses ("12abc" is 12).
    int32_t get_private_profile_int(std::string_view section, std::string_view key, int32_t def,
                                    std::string_view file) override {
        calls.push_back("read " + std::string(key) + " from " + std::string(file));
        ++profile_reads;
        auto it = profile.find({std::string(section), std::string(key)});
        if (it == profile.end()) return def;
        return ini::int_from_value_text(it->second, def);
    }
    bool write_private_profile_string(std::string_view section, std::string_view key, std::string_view value,
                                      std::string_view file) override {
        calls.push_back("write " + std::string(key) + " to " + std::string(file));
        profile_writes.push_back(std::string(section) + "|" + std::string(key) + "|" + std::string(value));
        if (writes_fail) return false;
        profile[{std::string(section), std::string(key)}] = std::string(value);
        return true;
    }
    ProfileFileState profile_file_state(std::string_view) override { return {settings_path, settings_unreadable}; }
    // GetWindowsDirectoryA's contract: the length written, or, when the directory and its NUL
    // do not fit, the size needed with the NUL; the buffer then holds the part that fits, the
    // worst a platform may leave there.
    uint32_t get_windows_directory(char* buffer, uint32_t size) override {
        calls.push_back("get_windows_directory");
        windows_directory_sizes.push_back(size);
        const size_t length = windows_directory.size();
        const size_t n = std::min<size_t>(length, size ? size - 1 : 0);
        if (buffer && size) {
            std::copy_n(windows_directory.data(), n, buffer);
            buffer[n] = '\0';
        }
        return uint32_t(n == length ? length : length + 1);
    }
    void show_modal(Form& form) override {
        calls.push_back("show_modal " + std::string(form.desc().name));
        shown.emplace_back(form.desc().name);
        showing = &form;
        struct Gone {
            Form*& f;
            ~Gone() { f = nullptr; }
        } gone{showing};
        form.on_load(window);
        if (on_show) on_show(form, window);
    }
    // The screen takes a new size, as a resolution change or a monitor plugged in does: the
    // window covers it at once and the form shown, if any, hears of it.
    void change_screen_size(int32_t width_px, int32_t height_px) {
        calls.push_back("screen " + std::to_string(width_px) + "x" + std::to_string(height_px));
        window.screen_w_px = width_px;
        window.screen_h_px = height_px;
        if (showing) showing->on_resize(window);
    }
    void yield() override {
        ++yields;
        if (on_yield) on_yield();
    }
    int32_t screen_width_twips() override { return int32_t(float(window.screen_w_px) * window.tpp_x); }
    int32_t screen_height_twips() override { return int32_t(float(window.screen_h_px) * window.tpp_y); }
    float twips_per_pixel_x() override { return window.tpp_x; }
    float twips_per_pixel_y() override { return window.tpp_y; }
    std::span<const uint8_t> frame_sheet_bytes() override { return sheet; }

    bool hosts_modules() override { return modules; }
    std::vector<std::string> argument_words() override { return words; }
    std::optional<std::string> module_window_variable() override { return module_window; }
    // Shown as show_modal shows; the screen stands for the window drawn into.
    void show_in_window(Form& form, ForeignWindow target) override {
        foreign_windows.push_back(target);
        show_modal(form);
    }
    bool take_music_turn() override {
        ++music_turn_asks;
        if (!music_turn_held_elsewhere) music_turn_mine = true;
        return music_turn_mine;
    }
};

}  // namespace tunnix::fake
