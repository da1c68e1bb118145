#include "wayland_session.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace tunnix::e2e {

namespace fs = std::filesystem;

namespace {

// The PPM grim writes ("P6 width height 255", then RGB).
Image from_ppm(const std::string& bytes) {
    Image image;
    size_t at = 0;
    auto field = [&]() -> long {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        long value = 0;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) value = value * 10 + (bytes[at++] - '0');
        return value;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return image;
    at = 2;
    const long width = field(), height = field(), max = field();
    ++at;  // the one blank after the header
    if (width <= 0 || height <= 0 || max != 255 || bytes.size() - at < size_t(width * height * 3)) return image;
    image.width = int(width);
    image.height = int(height);
    image.pixels.resize(size_t(width * height));
    const auto* rgb = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return image;
}

}  // namespace

std::string headless_output(int index) { return "HEADLESS-" + std::to_string(index + 1); }

std::string nested_output(int index) { return "WL-" + std::to_string(index + 1); }

WaylandSession::WaylandSession(Compositor compositor, std::vector<OutputSize> outputs, const std::string& x_display)
    : compositor_(compositor), home_("tunnix-wayland") {
    socket_ = compositor == Compositor::Sway ? "tunnix-sway" : "tunnix-weston";
    std::string config;
    int x = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        config += "output " + headless_output(int(i)) + " mode " + std::to_string(outputs[i].width) + "x" +
                  std::to_string(outputs[i].height) + " position " + std::to_string(x) + " 0\n";
        x += outputs[i].width;
    }
    make_home(config);
    if (compositor == Compositor::Sway) {
        start({"sway", "-c", (home() / "sway.conf").string()},
              {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
               "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs.size())});
    } else {
        const OutputSize size = outputs.empty() ? OutputSize{800, 600} : outputs[0];
        const bool on_x = !x_display.empty();
        start({"weston", on_x ? "--backend=x11-backend.so" : "--backend=headless-backend.so", "--use-pixman",
               "--socket=" + socket_, "--debug", "--width=" + std::to_string(size.width),
               "--height=" + std::to_string(size.height), "--shell=desktop-shell.so"},
              on_x ? Env{"DISPLAY=" + x_display} : Env{});
    }
}

WaylandSession::WaylandSession(const WaylandSession& outer, int outputs)
    : compositor_(Compositor::Sway), outer_(&outer), home_("tunnix-wayland") {
    socket_ = "tunnix-sway";
    make_home("");
    if (auto why = outer.failed()) {
        failed_ = "the outer compositor is not up: " + *why;
        return;
    }
    // The outer compositor's socket by its full path: the nested one has a runtime folder of its own.
    start({"sway", "-c", (home() / "sway.conf").string()},
          {"WLR_BACKENDS=wayland", "WLR_WL_OUTPUTS=" + std::to_string(outputs), "WLR_RENDERER=pixman",
           "WAYLAND_DISPLAY=" + (outer.home() / "run" / outer.socket()).string()});
}

void WaylandSession::make_home(const std::string& sway_config) {
    if (::geteuid() == 0) {
        as_.uid = 65534;  // nobody
        as_.gid = 65534;  // nogroup
    }
    for (const char* dir : {"run", "config/tunnix", "home"}) fs::create_directories(home() / dir);
    fs::permissions(home() / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(home(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    write_file(home() / "sway.conf", sway_config);
    if (as_.uid != uid_t(-1)) {
        for (const auto& entry : fs::recursive_directory_iterator(home()))
            if (::lchown(entry.path().c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
        if (::chown(home().c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
    }
}

void WaylandSession::start(std::vector<std::string> argv, const Env& extra) {
    StartOptions options = as_;
    options.log = (home() / "compositor.log").string();
    // sway takes the first free wayland-N of its runtime folder: read back below.
    compositor_process_ = Process(std::move(argv), env(extra), options);
    // Up once its sockets are there and sway answers on its own.
    const bool up = wait_until(
        [&] {
            if (!compositor_process_.running()) return true;
            if (compositor_ == Compositor::Sway) {
                for (const auto& entry : fs::directory_iterator(home() / "run")) {
                    const std::string name = entry.path().filename().string();
                    if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket_ = name;
                    if (name.rfind("sway-ipc.", 0) == 0) ipc_socket_ = entry.path().string();
                }
                return socket_.rfind("wayland-", 0) == 0 && !ipc_socket_.empty() &&
                       tool({"swaymsg", "-t", "get_version"}, 5s);
            }
            return fs::exists(home() / "run" / socket_);
        },
        30s, 20ms);
    if (!up || !compositor_process_.running()) {
        failed_ = "the compositor did not come up: " + log();
        return;
    }
    if (compositor_ == Compositor::Sway) {
        // A keyboard and a pointer that stay, each a virtual device; up once sway lists both.
        StartOptions quiet = as_;
        keyboard_holder_ = Process({"wtype", "-s", "86400000"}, env(), quiet);
        pointer_holder_ = Process({TUNNIX_WL_POINTER, "hold"}, env(), quiet);
        const bool devices = wait_until(
            [&] {
                StartOptions o = as_;
                const RunResult r = run({"swaymsg", "-r", "-t", "get_inputs"}, env(), 5s, o);
                return r.finished && r.output.find("\"keyboard\"") != std::string::npos &&
                       r.output.find("\"pointer\"") != std::string::npos;
            },
            20s, 20ms);
        if (!devices) failed_ = "the virtual keyboard and pointer did not appear: " + log();
    }
}

WaylandSession::~WaylandSession() {
    keyboard_holder_.kill_and_reap();
    pointer_holder_.kill_and_reap();
    compositor_process_.kill_and_reap();
}

std::string WaylandSession::log() const {
    const std::string all = read_file(home() / "compositor.log").value_or("");
    return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
}

Env WaylandSession::env(const Env& extra) const {
    Env e = base_env({"HOME=" + (home() / "home").string(), "XDG_RUNTIME_DIR=" + (home() / "run").string(),
                      "XDG_CONFIG_HOME=" + (home() / "config").string(), "WAYLAND_DISPLAY=" + socket_});
    if (!ipc_socket_.empty()) e.push_back("SWAYSOCK=" + ipc_socket_);
    // A variable given again replaces the session's.
    for (const std::string& v : extra) {
        const std::string name = v.substr(0, v.find('=') + 1);
        std::erase_if(e, [&](const std::string& old) { return old.rfind(name, 0) == 0; });
        e.push_back(v);
    }
    return e;
}

void WaylandSession::write_settings(const std::string& text) const {
    const fs::path file = home() / "config" / "tunnix" / "control.ini";
    write_file(file, text);
    if (as_.uid != uid_t(-1) && ::chown(file.c_str(), as_.uid, as_.gid) != 0) throw std::runtime_error("chown failed");
}

Process WaylandSession::start(const std::string& arguments, const Env& extra) const {
    std::vector<std::string> argv{TUNNIX_BINARY};
    std::istringstream words(arguments);
    for (std::string w; words >> w;) argv.push_back(w);
    StartOptions options = as_;
    options.log = (home() / "saver.log").string();
    Env e = extra;
    e.push_back("TUNNIX_TRACE=1");
    return Process(argv, env(e), options);
}

std::string WaylandSession::saver_log() const { return read_file(home() / "saver.log").value_or(""); }

bool WaylandSession::tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
    StartOptions options = as_;
    options.log = (home() / "tools.log").string();
    const RunResult r = run(argv, env(), timeout, options);
    return r.finished && r.exit_code == 0;
}

bool WaylandSession::key(const std::string& name) const { return tool({"wtype", "-k", name}); }

bool WaylandSession::pointer(const std::vector<std::string>& command) const {
    std::vector<std::string> argv{TUNNIX_WL_POINTER};
    argv.insert(argv.end(), command.begin(), command.end());
    return tool(argv);
}

bool WaylandSession::swaymsg(const std::vector<std::string>& command) const {
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), command.begin(), command.end());
    return tool(argv);
}

bool WaylandSession::unplug(const std::string& output) const {
    // The wayland backend titles each output's window "wlroots - " and the output's name.
    return outer_ && outer_->swaymsg({"[title=\"wlroots - " + output + "\"]", "kill"});
}

Image WaylandSession::screenshot(const std::string& output) const {
    StartOptions options = as_;
    options.log = (home() / "tools.log").string();
    if (compositor_ == Compositor::Weston) {
        // Weston's own screenshooter (allowed by --debug) writes a PNG into the folder it runs in.
        const fs::path shots = home() / "shots";
        const std::string script = "mkdir -p '" + shots.string() + "' && cd '" + shots.string() +
                                   "' && rm -f *.png && weston-screenshooter >/dev/null && convert *.png ppm:-";
        const RunResult r = run({"sh", "-c", script}, env(), 20s, options);
        if (!r.finished || r.exit_code != 0) return {};
        return from_ppm(r.output);
    }
    const RunResult r = run({"grim", "-t", "ppm", "-o", output, "-"}, env(), 20s, options);
    if (!r.finished || r.exit_code != 0) return {};
    return from_ppm(r.output);
}

Image WaylandSession::screenshot_area(int x, int y, int width, int height) const {
    StartOptions options = as_;
    options.log = (home() / "tools.log").string();
    const std::string area = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                             std::to_string(height);
    // Sway draws the whole of a large output for it, which takes a while.
    const RunResult r = run({"grim", "-t", "ppm", "-g", area, "-"}, env(), 60s, options);
    if (!r.finished || r.exit_code != 0) return {};
    return from_ppm(r.output);
}

bool WaylandSession::save_png(const std::string& output, const fs::path& file) const {
    const fs::path there = home() / "shot.png";
    if (!tool({"grim", "-o", output, there.string()})) return false;
    fs::create_directories(file.parent_path());
    fs::copy_file(there, file, fs::copy_options::overwrite_existing);
    return true;
}

int WaylandSession::wait_for_cell(const std::string& output, const ExpectedFrames& frames, milliseconds timeout,
                                  int not_this) const {
    int cell = -1;
    wait_until(
        [&] {
            cell = frames.match(screenshot(output));
            return cell >= 0 && cell != not_this;
        },
        timeout, 1ms);
    return cell >= 0 && cell != not_this ? cell : -1;
}

void WaylandSession::kill_compositor() { compositor_process_.kill_and_reap(); }

}  // namespace tunnix::e2e
