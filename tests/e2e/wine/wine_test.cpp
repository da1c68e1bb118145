// The Windows builds' own end-to-end cases under wine, beyond the table every program runs: a
// close request from outside (taskkill), music on a machine with no MIDI output, another
// program's window over the saver, a settings file another program holds without sharing, the
// dialog started for the Screen Saver settings' window, and the refresh rate the saver paces to.

#include <filesystem>

#include <gtest/gtest.h>

#include "ini.h"
#include "machine.h"

namespace tunnix::e2e {
namespace {

namespace fs = std::filesystem;

fs::path drive_c(Machine& m) { return m.wine()->windows_dir().parent_path(); }

// The tests' own helper (wine_helper.c), of the program's architecture, run from C:\ of the
// machine's prefix.
Process start_helper(Machine& m, const std::vector<std::string>& args) {
    fs::copy_file(m.program() == Program::Win32 ? TUNNIX_WINE_HELPER32 : TUNNIX_WINE_HELPER64,
                  drive_c(m) / "wine_helper.exe", fs::copy_options::overwrite_existing);
    std::vector<std::string> argv{m.wine()->loader(), "C:\\wine_helper.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    StartOptions options;
    options.log = m.wine()->log();
    return Process(argv, m.env(), options);
}

// Polls until the helper's report (a file of C:\) says `what`.
bool reported(Machine& m, const std::string& name, const std::string& what) {
    return wait_until([&] { return read_file(drive_c(m) / name) == what; }, m.start_timeout(), 20ms);
}

const std::string kShared =
    "[Other Saver]\r\nColour=7\r\nName=Stars\r\n\r\n"
    "[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=0\r\nMusic=1\r\n\r\n"
    "[Last Section]\r\nKey= 42\r\n";

class Wine : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (auto why = cannot_run(GetParam())) GTEST_SKIP() << *why;
    }
};

TEST_P(Wine, TheDialogClosedFromOutsideWritesNothing) {
    Machine m(GetParam());
    m.write_settings(kShared);
    Process dialog = m.start("/c");
    ASSERT_TRUE(m.wait_for_dialog().has_value());
    ASSERT_TRUE(m.type({"alt+m"}));
    // taskkill without /f asks the windows to close (WM_CLOSE).
    m.wine()->wine({"taskkill", "/im", "tunnix.scr"}, m.end_timeout());
    ASSERT_TRUE(dialog.wait_for_exit(m.end_timeout())) << "a close request did not end the program";
    EXPECT_EQ(dialog.exit_code(), 0);
    EXPECT_EQ(m.settings_text(), kShared) << "control.ini changed";
}

TEST_P(Wine, TheSaverClosedFromOutsideEndsNormally) {
    Machine m(GetParam());
    m.write_settings("[Screen Saver.Tunnix]\r\nSize=0\r\nMusic=0\r\n");
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    m.wine()->wine({"taskkill", "/im", "tunnix.scr"}, m.end_timeout());
    ASSERT_TRUE(saver.wait_for_exit(m.end_timeout())) << "a close request did not end the saver";
    EXPECT_EQ(saver.exit_code(), 0);
}

TEST_P(Wine, MusicWithoutAMidiDeviceRunsOnSilently) {
    Machine m(GetParam());
    m.write_settings("[Screen Saver.Tunnix]\r\nSize=5\r\nMusic=1\r\n");
    // A valid one-note tune; this machine has no MIDI output for it.
    const std::string tune(
        "MThd\0\0\0\6\0\0\0\1\0\x60"
        "MTrk\0\0\0\x0c\0\x90\x3c\x40\x60\x80\x3c\x40\0\xff\x2f\0",
        14 + 8 + 12);
    write_file(m.settings_dir() / "kelvaro.mid", tune);
    const ExpectedFrames frames(FrameView{{140, 105, 520, 390}});
    Process saver = m.start("/s");
    const int first = m.wait_for_cell(frames, m.start_timeout());
    ASSERT_GE(first, 0) << "the saver did not appear with music on";
    EXPECT_TRUE(saver.stays_running(2000ms)) << "the saver ended with music on";
    EXPECT_GE(m.wait_for_cell(frames, 10s, first), 0) << "the animation stopped, or a message appeared";
    ASSERT_TRUE(m.x().xdotool({"key", "x"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
    EXPECT_EQ(saver.exit_code(), 0);
}

// A program that opens a window while the saver runs takes the keys: the saver ends rather than
// stay under it, unable to see the input meant to end it.
TEST_P(Wine, AWindowOpenedOverTheSaverEndsIt) {
    Machine m(GetParam());
    m.write_settings("[Screen Saver.Tunnix]\r\nSize=0\r\nMusic=0\r\n");
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    Process saver = m.start("/s");
    ASSERT_GE(m.wait_for_cell(frames, m.start_timeout()), 0);
    ASSERT_TRUE(saver.running());
    StartOptions options;
    options.log = m.wine()->log();
    Process notepad({m.wine()->loader(), "notepad"}, m.env(), options);
    EXPECT_TRUE(saver.wait_for_exit(m.start_timeout())) << "the saver stayed under another program's window";
    EXPECT_EQ(saver.exit_code(), 0);
}

// control.ini held open by another program with no sharing: it cannot be read, and OK cannot
// write it. OK says so and the dialog keeps the user's choices; once the file is free, OK
// saves them.
TEST_P(Wine, ASettingsFileHeldWithoutSharingIsNotTakenForSaved) {
    Machine m(GetParam());
    m.write_settings(kShared);
    Process holder = start_helper(m, {"hold", "C:\\windows\\control.ini", "C:\\held.txt"});
    ASSERT_TRUE(reported(m, "held.txt", "held")) << "the helper could not hold control.ini";

    Process dialog = m.start("/c");
    ASSERT_TRUE(m.wait_for_dialog().has_value());
    ASSERT_TRUE(m.type({"alt+s", "Right", "Right", "Return"}));  // Size 2, then OK
    ASSERT_TRUE(m.wait_for_save_failed_message().has_value()) << "no word that the settings were not saved";
    EXPECT_TRUE(dialog.running()) << "the dialog ended as if the settings were saved";
    ASSERT_TRUE(m.dismiss_message());
    EXPECT_TRUE(dialog.running());
    EXPECT_EQ(m.settings_text(), kShared) << "control.ini changed while it was held";

    write_file(drive_c(m) / "held.txt.release", "");
    ASSERT_TRUE(reported(m, "held.txt", "released"));
    ASSERT_TRUE(m.type({"Return"}));
    ASSERT_TRUE(dialog.wait_for_exit(m.end_timeout())) << "OK did not save once the file was free";
    EXPECT_EQ(dialog.exit_code(), 0);
    const std::optional<std::string> after = m.settings_text();
    ASSERT_TRUE(after);
    const auto sections = parse_ini(*after);
    const IniSection* ours = find_section(sections, "Screen Saver.Tunnix");
    ASSERT_NE(ours, nullptr) << *after;
    // The file could not be read, so the dialog showed the defaults; the size is the user's.
    EXPECT_EQ(without_value_blanks(ours->lines), (std::vector<std::string>{"Speed=1", "Size=2", "Music=1"})) << *after;
    ASSERT_NE(find_section(sections, "Last Section"), nullptr) << "another program's section was lost";
}

// The Screen Saver settings start the dialog as "/c:HWND": it belongs to that window (wine
// tells the X server so), and a number that names no window leaves it on its own.
TEST_P(Wine, TheDialogBelongsToTheWindowThatStartedIt) {
    Machine m(GetParam());
    Process owner = start_helper(m, {"window", "SettingsWindow", "C:\\owner.txt"});
    ASSERT_TRUE(wait_until([&] { return read_file(drive_c(m) / "owner.txt").has_value(); }, m.start_timeout()));
    const std::string number = *read_file(drive_c(m) / "owner.txt");
    const auto owner_window = m.x().wait_for_window("SettingsWindow", m.start_timeout());
    ASSERT_TRUE(owner_window.has_value());

    struct Case {
        std::string arguments;
        unsigned long transient_for;
    };
    // Window handles are never this small.
    for (const Case& c : {Case{"/c:" + number, owner_window->id}, Case{"/c:3", 0}}) {
        SCOPED_TRACE(c.arguments);
        Process dialog = m.start(c.arguments);
        const auto window = m.wait_for_dialog();
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(m.x().transient_for(window->id), c.transient_for);
        ASSERT_TRUE(m.type({"Escape"}));
        ASSERT_TRUE(dialog.wait_for_exit(m.end_timeout()));
        EXPECT_EQ(dialog.exit_code(), 0);
        EXPECT_FALSE(m.settings_text()) << "Escape wrote control.ini";
    }
}

// A window the system will not make (here wine without its X11 driver, as when its desktop
// failed to start) is never taken for shown: the trace says so and the program ends at once
// with exit code 1, the setup dialog and the saver alike.
TEST_P(Wine, AWindowTheSystemWillNotMakeEndsTheProgramWithAFailure) {
    Machine m(GetParam());
    m.write_settings("[Screen Saver.Tunnix]\r\nSize=0\r\nMusic=0\r\n");
    Env env = m.env();
    for (std::string& v : env)
        if (v.rfind("WINEDLLOVERRIDES=", 0) == 0) v += ";winex11.drv=d";
    for (const char* mode : {"/c", "/s"}) {
        SCOPED_TRACE(mode);
        StartOptions options;
        options.log = m.wine()->log();
        Process program(m.argv(mode), env, options);
        ASSERT_TRUE(program.wait_for_exit(m.start_timeout())) << "it waits on a window it does not have";
        EXPECT_EQ(program.exit_code(), 1);
    }
    const std::string log = read_file(m.wine()->log()).value_or("");
    EXPECT_NE(log.find("could not make the setup dialog"), std::string::npos) << log;
    EXPECT_NE(log.find("could not make the saver window"), std::string::npos) << log;
    EXPECT_EQ(log.find("the setup dialog is up"), std::string::npos) << log;
}

// The saver paces its pictures to the refresh rate the display settings give for the monitor
// under the display box; it says in its trace what it read. Xvfb's modes have no rate, so wine
// gives 0 there, "the hardware's default": then every tick is drawn, and the tunnel still moves.
TEST_P(Wine, TheSaverReadsTheRefreshRateTheSystemGives) {
    Machine m(GetParam());
    Process helper = start_helper(m, {"rate", "C:\\rate.txt"});
    ASSERT_TRUE(helper.wait_for_exit(m.start_timeout()));
    ASSERT_EQ(helper.exit_code(), 0);
    const std::optional<std::string> hertz = read_file(drive_c(m) / "rate.txt");
    ASSERT_TRUE(hertz.has_value());
    const bool known = std::stoul(*hertz) > 1;
    // After the device's name, which wine's log writes with its backslashes doubled.
    const std::string said = "DISPLAY1 " +
                             (known ? "refreshes at " + *hertz + " Hz" : "says no refresh rate (" + *hertz + ")");

    m.write_settings("[Screen Saver.Tunnix]\r\nSize=0\r\nMusic=0\r\n");
    const ExpectedFrames frames(FrameView{{280, 210, 240, 180}});
    Process saver = m.start("/s");
    const int first = m.wait_for_cell(frames, m.start_timeout());
    ASSERT_GE(first, 0);
    EXPECT_NE(read_file(m.wine()->log()).value_or("").find(said), std::string::npos)
        << "the trace does not say: " << said;
    EXPECT_GE(m.wait_for_cell(frames, 10s, first), 0) << "the tunnel stopped moving";
    ASSERT_TRUE(m.x().xdotool({"key", "x"}));
    EXPECT_TRUE(saver.wait_for_exit(m.end_timeout()));
}

INSTANTIATE_TEST_SUITE_P(Windows, Wine, ::testing::Values(Program::Win64, Program::Win32),
                         [](const auto& info) { return std::string(name_of(info.param)); });

}  // namespace
}  // namespace tunnix::e2e
