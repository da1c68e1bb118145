// Outputs powered down, where no compositor here can do it: sway 1.7 on wlroots 0.15 cannot turn
// an output off on the backends a test can run (docs/tried-here.md). A compositor of the
// test's own, on libwayland-server, offers what the saver uses (the layer shell, shared memory,
// 800x600 outputs) and the output power protocol, and turns the output's power off and on
// with mode events, as a compositor on a real display does. It calls back for every frame
// whatever the power, so only the saver's own reading of the power keeps it from drawing. The
// real program runs against it; what it commits is counted on the compositor's side.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <wayland-server.h>

#include "files.h"
#include "process.h"
#include "wait.h"
// The layer shell names a request's argument "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace
#include "wlr-output-power-management-unstable-v1-server-protocol.h"

namespace tunnix::e2e {
namespace {

// A Wayland server run in the test's own thread: nothing is answered except inside serve_until.
// Each wl_surface gets a heap Surface as its user data; commits on a layer surface bound to an
// output are counted on that output's Output record, and frame callbacks wait in frames_ until
// serve_until answers them, whatever the output's power.
class PoweredCompositor {
public:
    // Outputs POWERED-1, POWERED-2, ...; the first is the saver's primary one.
    PoweredCompositor(const std::string& socket, int outputs) : outputs_(size_t(outputs)) {
        display_ = wl_display_create();
        wl_display_init_shm(display_);
        wl_global_create(display_, &wl_compositor_interface, 4, this, bind_compositor);
        wl_global_create(display_, &zwlr_layer_shell_v1_interface, 4, this, bind_layer_shell);
        for (size_t i = 0; i < outputs_.size(); ++i) {
            outputs_[i].name = "POWERED-" + std::to_string(i + 1);
            wl_global_create(display_, &wl_output_interface, 4, &outputs_[i], bind_output);
        }
        wl_global_create(display_, &zwlr_output_power_manager_v1_interface, 1, this, bind_power_manager);
        // The socket name is taken relative to XDG_RUNTIME_DIR, which the fixture's SetUp sets;
        // listening_ is true only when wl_display_add_socket returned 0.
        listening_ = wl_display_add_socket(display_, socket.c_str()) == 0;
    }
    // Clients are destroyed first so that their resources' destructors (surface, power object,
    // frame callback) still find display_, outputs_ and frames_ alive.
    ~PoweredCompositor() {
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
    }
    bool listening() const { return listening_; }
    // The frames committed on an output's surface.
    int commits(size_t output) const { return outputs_[output].commits; }
    std::string name(size_t output) const { return outputs_[output].name; }

    // Records the state for power objects bound later and sends the new mode to every one already
    // bound for this output; frame callbacks are answered as before.
    void set_power(size_t output, bool on) {
        Output& o = outputs_[output];
        o.powered = on;
        for (wl_resource* power : o.powers)
            zwlr_output_power_v1_send_mode(power, on ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF);
    }

    // Serves the clients until pred holds or the timeout passes.
    template <class Pred>
    bool serve_until(Pred&& pred, milliseconds timeout) {
        // The predicate is checked before any dispatch, so a condition that already holds returns
        // at once even with a zero timeout.
        const auto end = Clock::now() + timeout;
        for (;;) {
            if (pred()) return true;
            if (Clock::now() >= end) return false;
            // Waits at most 5 ms for client requests, so the predicate and the clock are checked
            // about every 5 ms when the client is idle.
            wl_event_loop_dispatch(wl_display_get_event_loop(display_), 5);
            std::vector<wl_resource*> due;
            // Swapped out first: destroying a callback runs frame_destroyed, which erases from
            // frames_, and that must not touch the list being walked here.
            due.swap(frames_);
            for (wl_resource* frame : due) {
                wl_callback_send_done(frame, 0);
                wl_resource_destroy(frame);
            }
            // Sends the done events and anything else queued now, so the client sees them before
            // the next check.
            wl_display_flush_clients(display_);
        }
    }

private:
    // One per output global; powers holds every live power object bound to this output, for
    // set_power to notify.
    struct Output {
        std::string name;
        bool powered = true;
        int commits = 0;
        std::vector<wl_resource*> powers;
    };
    // Lives from create_surface until surface_destroyed deletes it; output stays null unless a
    // layer surface named one.
    struct Surface {
        PoweredCompositor* compositor;
        Output* output = nullptr;
        wl_resource* layer = nullptr;
        bool configured = false;
        std::vector<wl_resource*> frames;  // asked for, not yet committed
    };

    // Works for the compositor and layer-shell resources, whose user data is this object, and for
    // frame callbacks once commit has set it.
    static PoweredCompositor* of(wl_resource* r) { return static_cast<PoweredCompositor*>(wl_resource_get_user_data(r)); }
    static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
    // Removes every copy of r; a resource not in the list leaves it unchanged.
    static void forget(std::vector<wl_resource*>& list, wl_resource* r) {
        list.erase(std::remove(list.begin(), list.end(), r), list.end());
    }

    // Regions are only accepted.
    static void region_rect(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
    // The wl_region requests in order: destroy, add, subtract.
    static constexpr struct wl_region_interface kRegion = {destroy, region_rect, region_rect};

    static Surface* surface_of(wl_resource* r) { return static_cast<Surface*>(wl_resource_get_user_data(r)); }
    static void attach(wl_client*, wl_resource*, wl_resource* buffer, int32_t, int32_t) {
        // Shared memory is read at once: the buffer is the client's again.
        if (buffer) wl_buffer_send_release(buffer);
    }
    static void damage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
    static void frame_destroyed(wl_resource* r) {
        PoweredCompositor* c = of(r);
        // A callback destroyed before its commit still has null user data, so it is not looked up
        // in frames_.
        if (c) forget(c->frames_, r);
    }
    static void frame(wl_client* client, wl_resource* r, uint32_t id) {
        wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
        // No user data or destructor yet: commit gives it both when it moves into frames_.
        wl_resource_set_implementation(callback, nullptr, nullptr, nullptr);
        surface_of(r)->frames.push_back(callback);
    }
    static void set_region(wl_client*, wl_resource*, wl_resource*) {}
    static void commit(wl_client*, wl_resource* r) {
        Surface* s = surface_of(r);
        PoweredCompositor* c = s->compositor;
        // The first commit of a layer surface only gets the 800x600 configure and counts as no
        // frame; its frame callbacks stay in s->frames until the next commit.
        if (s->layer && !s->configured) {
            s->configured = true;
            zwlr_layer_surface_v1_send_configure(s->layer, c->serial_++, 800, 600);
            return;
        }
        // A commit on a surface with no output, a plain surface or a layer surface given a null
        // output, is counted nowhere.
        if (s->output) ++s->output->commits;
        for (wl_resource* callback : s->frames) {
            wl_resource_set_user_data(callback, c);
            wl_resource_set_destructor(callback, frame_destroyed);
            c->frames_.push_back(callback);
        }
        s->frames.clear();
    }
    static void set_int(wl_client*, wl_resource*, int32_t) {}
    // The wl_surface requests in order up to version 4; the offset slot is null, which is safe
    // because the compositor global is offered at version 4.
    static constexpr struct wl_surface_interface kSurface = {destroy, attach, damage, frame, set_region, set_region,
                                                            commit, set_int, set_int, damage, nullptr};
    static void surface_destroyed(wl_resource* r) { delete surface_of(r); }

    static void create_surface(wl_client* client, wl_resource* r, uint32_t id) {
        wl_resource* surface = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(r), id);
        // The Surface takes its compositor from the wl_compositor resource's user data, and
        // surface_destroyed frees it with the resource.
        wl_resource_set_implementation(surface, &kSurface, new Surface{of(r)}, surface_destroyed);
    }
    static void create_region(wl_client* client, wl_resource*, uint32_t id) {
        wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
        wl_resource_set_implementation(region, &kRegion, nullptr, nullptr);
    }
    static constexpr struct wl_compositor_interface kCompositor = {create_surface, create_region};
    static void bind_compositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* r = wl_resource_create(client, &wl_compositor_interface, int(version), id);
        wl_resource_set_implementation(r, &kCompositor, data, nullptr);
    }

    static void layer_uint(wl_client*, wl_resource*, uint32_t) {}
    static void layer_sizes(wl_client*, wl_resource*, uint32_t, uint32_t) {}
    static void layer_zone(wl_client*, wl_resource*, int32_t) {}
    static void layer_margin(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
    static void layer_popup(wl_client*, wl_resource*, wl_resource*) {}
    // The layer-surface requests in order: set_size, set_anchor, set_exclusive_zone, set_margin,
    // set_keyboard_interactivity, get_popup, ack_configure, destroy, set_layer. Each is accepted
    // and ignored except destroy.
    static constexpr struct zwlr_layer_surface_v1_interface kLayerSurface = {
        layer_sizes, layer_uint, layer_zone, layer_margin, layer_uint, layer_popup, layer_uint, destroy, layer_uint};
    // Links the wl_surface to its layer resource and to the output the client chose; the namespace
    // and layer arguments are ignored.
    static void get_layer_surface(wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface,
                                  wl_resource* output, uint32_t, const char*) {
        wl_resource* layer = wl_resource_create(client, &zwlr_layer_surface_v1_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(layer, &kLayerSurface, nullptr, nullptr);
        surface_of(surface)->layer = layer;
        surface_of(surface)->output = output ? static_cast<Output*>(wl_resource_get_user_data(output)) : nullptr;
    }
    static constexpr struct zwlr_layer_shell_v1_interface kLayerShell = {get_layer_surface, destroy};
    static void bind_layer_shell(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* r = wl_resource_create(client, &zwlr_layer_shell_v1_interface, int(version), id);
        wl_resource_set_implementation(r, &kLayerShell, data, nullptr);
    }

    static constexpr struct wl_output_interface kOutput = {destroy};
    // Every bind gets the same description: an 800x600 mode at 60000 mHz, scale 1, and the
    // output's name when the client bound version 4.
    static void bind_output(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* r = wl_resource_create(client, &wl_output_interface, int(version), id);
        wl_resource_set_implementation(r, &kOutput, data, nullptr);
        wl_output_send_geometry(r, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "tunnix", "powered", WL_OUTPUT_TRANSFORM_NORMAL);
        wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 800, 600, 60000);
        wl_output_send_scale(r, 1);
        // Sends the name only at version 4 or above, because wl_output.name does not exist in
        // earlier versions.
        if (version >= 4) wl_output_send_name(r, static_cast<Output*>(data)->name.c_str());
        wl_output_send_done(r);
    }

    // The client's own power requests are ignored: only set_power changes an output's power.
    static void set_mode(wl_client*, wl_resource*, uint32_t) {}
    static constexpr struct zwlr_output_power_v1_interface kPower = {set_mode, destroy};
    static Output* output_of(wl_resource* r) { return static_cast<Output*>(wl_resource_get_user_data(r)); }
    // Keeps set_power from sending to a power object the client has already destroyed.
    static void power_destroyed(wl_resource* r) { forget(output_of(r)->powers, r); }
    static void get_output_power(wl_client* client, wl_resource*, uint32_t id, wl_resource* output) {
        Output* o = output_of(output);
        wl_resource* power = wl_resource_create(client, &zwlr_output_power_v1_interface, 1, id);
        wl_resource_set_implementation(power, &kPower, o, power_destroyed);
        o->powers.push_back(power);
        // The current mode is sent at once, so a client that binds while the output is already off
        // learns it without waiting for a change.
        zwlr_output_power_v1_send_mode(power, o->powered ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF);
    }
    static constexpr struct zwlr_output_power_manager_v1_interface kPowerManager = {get_output_power, destroy};
    static void bind_power_manager(wl_client* client, void* data, uint32_t version, uint32_t id) {
        wl_resource* r = wl_resource_create(client, &zwlr_output_power_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(r, &kPowerManager, data, nullptr);
    }

    wl_display* display_ = nullptr;
    bool listening_ = false;
    std::vector<Output> outputs_;  // never resized: the globals point into it
    uint32_t serial_ = 1;
    std::vector<wl_resource*> frames_;  // committed, to be called back
};

// Counts non-overlapping occurrences: in "aaaa", "aa" is found at 0 and 2, so the count is 2.
size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++count;
    return count;
}

// Each test gets a temporary home holding the saver's settings, a runtime folder and the saver's
// log file; the test constructs the compositor itself after SetUp has set XDG_RUNTIME_DIR.
class WaylandPower : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(run_);
        ::chmod(run_.c_str(), 0700);
        write_file(home_.path() / "config" / "tunnix" / "control.ini",
                   "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=5\r\nMusic=0\r\n");
        // The compositor's socket goes in the runtime folder named here.
        ::setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    }
    void TearDown() override {
        // On failure the saver's trace is printed, since the assertions only say which trace line
        // was missing.
        if (HasFailure()) std::cerr << "--- saver.log\n" << trace();
    }
    Process start() {
        StartOptions options;
        options.log = log_.string();
        // The environment is given in full: WAYLAND_DISPLAY names the socket the tests'
        // compositors listen on, and the process's output goes to log_, which trace() reads.
        return Process({TUNNIX_BINARY, "/s"},
                       {"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
                        "XDG_RUNTIME_DIR=" + run_.string(), "WAYLAND_DISPLAY=tunnix-powered", "TUNNIX_TRACE=1",
                        "PATH=/usr/bin:/bin"},
                       options);
    }
    // Rereads the whole log on every call, so predicates inside serve_until see lines written
    // since the last check; a missing file reads as empty.
    std::string trace() const { return read_file(log_).value_or(""); }
    bool traced(const std::string& what) const { return trace().find(what) != std::string::npos; }

    TempDir home_{"tunnix-power"};
    const std::filesystem::path run_ = home_.path() / "run";
    const std::filesystem::path log_ = home_.path() / "saver.log";
};

// The trace line counted while every output is off, and required to be absent when only one is
// off.
const std::string kTickWhileOff = "a tick while every output is off";

TEST_F(WaylandPower, NothingIsCommittedWhileTheOutputIsOffAndDrawingComesBackWithThePower) {
    PoweredCompositor compositor("tunnix-powered", 1);
    ASSERT_TRUE(compositor.listening());
    Process saver = start();
    // Every wait goes through serve_until: the compositor shares this thread, so a plain sleep
    // would leave the saver's requests unanswered.
    ASSERT_TRUE(compositor.serve_until([&] { return compositor.commits(0) >= 5; }, 30s)) << "the saver draws nothing";

    compositor.set_power(0, false);
    ASSERT_TRUE(compositor.serve_until([&] { return traced("drawing stops"); }, 20s));
    EXPECT_TRUE(traced("output POWERED-1 is off"));
    EXPECT_TRUE(traced("the timer slowed to"));
    // Taken only after "drawing stops" appears, so commits already under way before the saver read
    // the power do not count against it.
    const int commits_when_off = compositor.commits(0);
    // Three slowed ticks show time passing while frame callbacks keep being answered, and still no
    // frame may be committed.
    ASSERT_TRUE(compositor.serve_until([&] { return count_of(trace(), kTickWhileOff) >= 3; }, 60s))
        << "no slowed ticks while the output is off";
    EXPECT_EQ(compositor.commits(0), commits_when_off) << "frames committed while the output was off";
    EXPECT_TRUE(saver.running());

    compositor.set_power(0, true);
    EXPECT_TRUE(compositor.serve_until(
        [&] { return traced("drawing starts") && compositor.commits(0) > commits_when_off + 2; }, 20s))
        << "nothing drawn once the output came on";
    saver.signal(SIGTERM);
    // Serving goes on while the saver ends, so any requests it sends on the way out are still
    // read.
    EXPECT_TRUE(compositor.serve_until([&] { return !saver.running(); }, 20s)) << "SIGTERM did not end it";
}

// Another output off: the tunnel goes on on the primary one, the timer is not slowed, and
// nothing more is shown on the one that is off.
TEST_F(WaylandPower, AnotherOutputOffLeavesThePrimaryOneDrawn) {
    PoweredCompositor compositor("tunnix-powered", 2);
    ASSERT_TRUE(compositor.listening());
    Process saver = start();
    // The second output needs only one commit: it shows no animation, and the check just proves
    // the saver covers it.
    ASSERT_TRUE(compositor.serve_until([&] { return compositor.commits(0) >= 5 && compositor.commits(1) >= 1; }, 30s))
        << "the saver does not show both outputs";
    compositor.set_power(1, false);
    ASSERT_TRUE(compositor.serve_until([&] { return traced("output POWERED-2 is off"); }, 20s));
    // Snapshot of both counts once the saver has reported the second output off.
    const int primary = compositor.commits(0), other = compositor.commits(1);
    // Twenty more commits on the primary output give the time in which any commit on the second
    // one would have shown.
    EXPECT_TRUE(compositor.serve_until([&] { return compositor.commits(0) >= primary + 20; }, 20s))
        << "the primary output is drawn no more";
    EXPECT_EQ(compositor.commits(1), other) << "something shown on the output that is off";
    // Neither the stop of drawing nor the slowed ticks may appear, because the primary output is
    // still on.
    EXPECT_FALSE(traced("drawing stops"));
    EXPECT_FALSE(traced(kTickWhileOff));
    EXPECT_TRUE(saver.running());
    saver.signal(SIGTERM);
    EXPECT_TRUE(compositor.serve_until([&] { return !saver.running(); }, 20s));
}

}  // namespace
}  // namespace tunnix::e2e
