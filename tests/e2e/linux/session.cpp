/*
 * Runs the Linux program in a session of its own: a private temporary folder holding config, home
 * and runtime subfolders, an X server, and an environment that points the program at them. Screen
 * checks take a screenshot, require black outside a box, and match the box against the frame
 * sheet, which is loaded once from the file the program embeds. The wait functions poll that check
 * until a match or their deadline.
 */
#include "session.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "frame_match.h"
#include "saver/frame_sheet.h"

namespace tunnix::e2e {

namespace fs = std::filesystem;

namespace {

// The same file the program carries inside itself.
const std::vector<uint8_t>& sheet_bytes() {
    // Read on the first call only and kept for the life of the test process.
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(TUNNIX_FRAME_SHEET_FILE, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

const FrameSheet& sheet() {
    // A load failure throws with the loader's message; since the static was never initialised, the
    // next call tries the load again.
    static const FrameSheet loaded = [] {
        std::string error;
        auto s = FrameSheet::load(sheet_bytes(), &error);
        if (!s) throw std::runtime_error(error);
        return *s;
    }();
    return loaded;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tunnix-e2e-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so `pattern` then holds the folder it created.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders a test made read-only are opened up again first, so that they can go.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors go to `ec` so that the destructor never throws; a folder that cannot be removed is
    // left behind.
    fs::remove_all(path_, ec);
}

Session::Session(int width, int height, int dpi) : x_(width, height, dpi) {
    fs::create_directories(scratch() / "config");
    fs::create_directories(scratch() / "home");
    fs::create_directories(scratch() / "run");
    // Mode 0700, as the XDG base directory rules require of a runtime folder.
    fs::permissions(scratch() / "run", fs::perms::owner_all, fs::perm_options::replace);
    // The folder itself is private, but a test may run the program as another user.
    fs::permissions(scratch(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
}

fs::path Session::settings_dir() const { return scratch() / "config" / "tunnix"; }
fs::path Session::settings_file() const { return settings_dir() / "control.ini"; }

void Session::write_settings(const std::string& text) const {
    fs::create_directories(settings_dir());
    std::ofstream(settings_file(), std::ios::binary) << text;
}

std::string Session::settings_text() const {
    std::ifstream in(settings_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Env Session::env() const {
    return x_.env({"XDG_CONFIG_HOME=" + (scratch() / "config").string(),
                   "XDG_RUNTIME_DIR=" + (scratch() / "run").string(), "HOME=" + (scratch() / "home").string()});
}

Process Session::start(const std::string& arguments, const StartOptions& options) const {
    std::vector<std::string> argv{TUNNIX_BINARY};
    std::istringstream words(arguments);
    // Split at whitespace: "/s" gives {binary, "/s"}, and empty text gives the binary alone.
    for (std::string w; words >> w;) argv.push_back(w);
    return Process(argv, env(), options);
}

int Session::frame_on_screen(const Rect& box) {
    const Image shot = x_.screenshot(scratch());
    // A screenshot of another size counts as no frame.
    if (shot.width != x_.width() || shot.height != x_.height()) return -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!box.contains(x, y) && shot.at(x, y) != 0) return -1;
    return tunnix::testing::matching_cell(sheet(), {box.width, box.height}, box.width, box.height, 0, 0,
                                  [&](int x, int y) { return shot.at(box.x + x, box.y + y); });
}

int Session::wait_for_frame(const Rect& box, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A do-while, so even a zero timeout checks the screen once; there is no sleep, so each
    // screenshot paces the loop.
    do {
        const int cell = frame_on_screen(box);
        if (cell >= 0) return cell;
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

int Session::wait_for_other_frame(const Rect& box, int cell, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const int now = frame_on_screen(box);
        // The `now >= 0` check keeps "no frame" from counting as a different cell.
        if (now >= 0 && now != cell) return now;
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

}  // namespace tunnix::e2e
