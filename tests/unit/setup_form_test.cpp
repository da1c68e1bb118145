/*
 * Tests the setup dialog through a Dialog fixture that joins a FakeRuntime, the Settings and the
 * fake window, along with the static control table, owner parsing and the setting rows. open loads
 * the settings and then runs on_load, which fills the sliders and the check box. on_click with
 * "cmdOK" saves and ends; with "cmdCancel" it ends without writing. Ending is seen as a
 * ProgramEnded exception. A failed save instead shows a message and returns, with the dialog kept
 * as it was. The remaining tests check kSetUpFormControls, setup_owner_window and kSettingRows
 * against one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

#include "tests/support/fake_runtime.h"
#include "settings/settings.h"
#include "setup/setup_form.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;
using fake::ProgramEnded;

// Members are built in the order they are declared, so rt and s exist before form takes them. w
// refers to the window held inside rt.
struct Dialog {
    FakeRuntime rt;
    Settings s;
    SetUpForm form{rt, s};
    fake::FakeWindow& w = rt.window;

    // Runs the load sequence: the settings are read first, then on_load puts them into the
    // controls.
    void open() {
        load_settings(rt, s);
        form.on_load(w);
    }
    // A button that ends the program throws ProgramEnded. If on_click returns instead,
    // EXPECT_THROW fails the test.
    void press(const char* button) { EXPECT_THROW(form.on_click(w, button), ProgramEnded); }
    std::string file(const char* key) {
        auto it = rt.profile.find({"Screen Saver.Tunnix", key});
        return it == rt.profile.end() ? "<none>" : it->second;
    }
};

// The speed slider runs mirrored, position = 11 - Speed, so the default Speed of 1 shows at
// position 10.
TEST(SetUpForm, NoSettingsFileOpensWithDefaultsAndOkWritesThem) {
    Dialog d;
    d.open();
    EXPECT_EQ(d.w.sliders["sldSpeed"], 10);
    EXPECT_EQ(d.w.sliders["sldSize"], 0);
    EXPECT_EQ(d.w.checks["chkMusic"], 1);
    d.press("cmdOK");
    EXPECT_EQ(d.file("Speed"), " 1");
    EXPECT_EQ(d.file("Size"), " 0");
    EXPECT_EQ(d.file("Music"), " 1");
}

// Speed positions 0, 3 and 10 give Speed 11, 8 and 1. Size is stored as its position, and the
// check state as it is.
TEST(SetUpForm, OkStoresTheControlsInOrderAndEnds) {
    struct Case {
        int32_t speed_pos, size_pos;
        int16_t music;
        const char *speed, *size, *music_text;
    };
    for (const Case& c : {Case{0, 10, 1, " 11", " 10", " 1"}, Case{3, 4, 0, " 8", " 4", " 0"},
                          Case{10, 0, 2, " 1", " 0", " 2"}}) {
        Dialog d;
        d.open();
        d.w.sliders["sldSpeed"] = c.speed_pos;
        d.w.sliders["sldSize"] = c.size_pos;
        d.w.checks["chkMusic"] = c.music;
        // Clears the reads made while loading, so only the three writes and the end are compared,
        // and the end comes after the writes.
        d.rt.calls.clear();
        d.press("cmdOK");
        EXPECT_EQ(d.rt.calls, (std::vector<std::string>{"write Speed to control.ini", "write Size to control.ini",
                                                         "write Music to control.ini", "end_now"}));
        EXPECT_EQ(d.file("Speed"), c.speed);
        EXPECT_EQ(d.file("Size"), c.size);
        EXPECT_EQ(d.file("Music"), c.music_text);
        // OK also updates the Settings object, not only the file.
        EXPECT_EQ(d.s.Speed, 11 - c.speed_pos);
    }
}

// Values left untouched are still written, all three, as the same text.
TEST(SetUpForm, OkWithNothingChangedRewritesAllThree) {
    Dialog d;
    d.rt.profile[{"Screen Saver.Tunnix", "Speed"}] = " 6";
    d.rt.profile[{"Screen Saver.Tunnix", "Size"}] = " 9";
    d.rt.profile[{"Screen Saver.Tunnix", "Music"}] = " 0";
    d.open();
    d.press("cmdOK");
    EXPECT_EQ(d.rt.profile_writes, (std::vector<std::string>{"Screen Saver.Tunnix|Speed| 6",
                                                             "Screen Saver.Tunnix|Size| 9",
                                                             "Screen Saver.Tunnix|Music| 0"}));
}

// Cancel leaves both the file and the Settings object as they were, whatever the controls show,
// and the last call is the end.
TEST(SetUpForm, CancelWritesNothingWhateverWasChanged) {
    Dialog d;
    d.open();
    d.w.sliders["sldSpeed"] = 0;
    d.w.checks["chkMusic"] = 0;
    int16_t speed_before = d.s.Speed;
    d.press("cmdCancel");
    EXPECT_TRUE(d.rt.profile_writes.empty());
    EXPECT_EQ(d.s.Speed, speed_before);
    EXPECT_EQ(d.rt.calls.back(), "end_now");
}

// Neither button changes the pointer counter.
TEST(SetUpForm, OkAndCancelDoNotShowThePointerAgain) {
    for (const char* button : {"cmdOK", "cmdCancel"}) {
        Dialog d;
        d.open();
        int32_t counter = d.rt.cursor_counter;
        d.press(button);
        EXPECT_EQ(d.rt.cursor_counter, counter) << button;
    }
}

// Loading raises the counter to 0 when it starts at -3, and to 1 when it starts at 0. So there is
// at least one raise, and the counter ends at 0 or above.
TEST(SetUpForm, LoadMakesAHiddenPointerVisibleAtExactlyZero) {
    Dialog d;
    d.rt.cursor_counter = -3;
    d.open();
    EXPECT_EQ(d.rt.cursor_counter, 0);
    Dialog e;
    e.open();  // counter 0: one call leaves 1
    EXPECT_EQ(e.rt.cursor_counter, 1);
}

// Loading shows the file's values in the controls and the pointer over them; it writes nothing.
TEST(SetUpForm, LoadShowsTheFilesValuesAndThePointer) {
    Dialog d;
    d.rt.profile[{"Screen Saver.Tunnix", "Speed"}] = " 4";
    d.rt.profile[{"Screen Saver.Tunnix", "Size"}] = " 6";
    d.rt.profile[{"Screen Saver.Tunnix", "Music"}] = " 0";
    d.open();
    // Speed 4 shows at slider position 7 (11 - 4). The maps are compared whole, so no other
    // control was set.
    EXPECT_EQ(d.w.sliders, (decltype(d.w.sliders){{"sldSize", 6}, {"sldSpeed", 7}}));
    EXPECT_EQ(d.w.checks, (decltype(d.w.checks){{"chkMusic", 0}}));
    EXPECT_EQ(d.rt.cursor_counter, 1);
    EXPECT_TRUE(d.rt.profile_writes.empty());
}

// Music 2 puts the check box in its third state, and OK writes " 2" back unchanged.
TEST(SetUpForm, MusicTwoOpensGreyedAndGoesBackUnchanged) {
    Dialog d;
    d.rt.profile[{"Screen Saver.Tunnix", "Music"}] = " 2";
    d.open();
    EXPECT_EQ(d.w.checks["chkMusic"], 2);
    d.press("cmdOK");
    EXPECT_EQ(d.file("Music"), " 2");
}

// A hand-edited file: every value is taken into its control's range at load.
TEST(SetUpForm, OutOfRangeValuesAreClampedIntoTheControls) {
    // Worked cases: Speed "0" is taken to 1, position 10, and "40000" is clamped to 32767 and then
    // to 11, position 0. Size "-1" becomes 0 and "11" becomes 10. Music "99999" becomes 32767 and
    // then 2, and "-5" becomes 0.
    struct Case {
        const char *speed, *size, *music;
        int32_t speed_pos, size_pos;
        int16_t box;
    };
    for (const Case& c : {Case{"0", "-1", "-1", 10, 0, 0}, Case{"12", "11", "3", 0, 10, 2},
                          Case{"-32768", "32767", "99999", 10, 10, 2}, Case{"40000", "-99999", "-5", 0, 0, 0},
                          Case{"-5", "5", "1", 10, 5, 1}}) {
        Dialog d;
        d.rt.profile[{"Screen Saver.Tunnix", "Speed"}] = c.speed;
        d.rt.profile[{"Screen Saver.Tunnix", "Size"}] = c.size;
        d.rt.profile[{"Screen Saver.Tunnix", "Music"}] = c.music;
        d.open();
        EXPECT_EQ(d.w.sliders["sldSpeed"], c.speed_pos) << c.speed;
        EXPECT_EQ(d.w.sliders["sldSize"], c.size_pos) << c.size;
        EXPECT_EQ(d.w.checks["chkMusic"], c.box) << c.music;
    }
}

// A save that fails must not pass for a saved one: OK says what failed and where, and the
// dialog stays with the user's values, so that OK can be pressed again once the cause is gone.
TEST(SetUpForm, AFailedSaveIsToldAndTheDialogStaysWithTheValues) {
    // The path and the reason come back in the message, and writes_fail makes every write fail.
    Dialog d;
    d.rt.settings_path = "C:\\WINDOWS\\control.ini";
    d.rt.settings_unreadable = "another program holds it open";
    d.rt.writes_fail = true;
    d.open();
    d.w.sliders["sldSpeed"] = 3;
    d.w.sliders["sldSize"] = 4;
    d.w.checks["chkMusic"] = 0;
    // on_click returns here, so no EXPECT_THROW is used; a ProgramEnded thrown here would fail the
    // test.
    d.form.on_click(d.w, "cmdOK");  // returns: the program goes on

    ASSERT_EQ(d.w.messages.size(), 1u);
    EXPECT_EQ(d.w.messages[0].title, kSaveFailedTitle);
    const std::string& text = d.w.messages[0].text;
    EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\WINDOWS\\control.ini"), std::string::npos) << text;
    EXPECT_NE(text.find("another program holds it open"), std::string::npos) << text;
    EXPECT_EQ(std::count(d.rt.calls.begin(), d.rt.calls.end(), "end_now"), 0);
    // The controls keep the user's positions, ready for a second OK.
    EXPECT_EQ(d.w.sliders["sldSpeed"], 3);
    EXPECT_EQ(d.w.sliders["sldSize"], 4);
    EXPECT_EQ(d.w.checks["chkMusic"], 0);

    // The cause gone, OK again writes what the user chose and ends.
    d.rt.writes_fail = false;
    // Position 3 now saves as Speed 8, and no second message appears.
    d.press("cmdOK");
    EXPECT_EQ(d.file("Speed"), " 8");
    EXPECT_EQ(d.file("Size"), " 4");
    EXPECT_EQ(d.file("Music"), " 0");
    EXPECT_EQ(d.w.messages.size(), 1u);
}

// Cancel still ends after a failed save.
TEST(SetUpForm, AfterAFailedSaveCancelStillEnds) {
    Dialog d;
    d.rt.writes_fail = true;
    d.open();
    d.form.on_click(d.w, "cmdOK");
    ASSERT_EQ(d.w.messages.size(), 1u);
    d.press("cmdCancel");
    EXPECT_EQ(d.rt.calls.back(), "end_now");
}

// A write that fails for a file that reads well (a folder the user may not write to) names
// the file without a reason it does not have.
TEST(SetUpForm, TheFailedSaveMessageNamesThePathWithOrWithoutAReason) {
    // With an empty reason, the sentence ends "<path> failed." and has no empty brackets. With a
    // reason, the reason follows in brackets.
    const std::string plain = save_failed_message({"/home/u/.config/tunnix/control.ini", ""});
    EXPECT_NE(plain.find("/home/u/.config/tunnix/control.ini failed."), std::string::npos) << plain;
    EXPECT_EQ(plain.find("()"), std::string::npos) << plain;
    const std::string folder = save_failed_message({"/x/control.ini", "it is a folder"});
    EXPECT_NE(folder.find("/x/control.ini failed (it is a folder)."), std::string::npos) << folder;
}

// The load sequence took the defaults for a file it could not read: the dialog says so once,
// above the values; a missing or readable file says nothing.
TEST(SetUpForm, AnUnreadableFileIsNamedAboveTheValues) {
    struct Case {
        const char* unreadable;
        bool notice;
    };
    // An empty reason stands for a file that was missing or read well. Any other reason shows
    // kUnreadableNotice once, in kNoticeLabel. In every case the defaults are shown and no message
    // box appears.
    for (const Case& c : {Case{"", false}, Case{"it is a folder", true}, Case{"Permission denied", true}}) {
        Dialog d;
        d.rt.settings_unreadable = c.unreadable;
        d.open();
        if (c.notice) {
            EXPECT_EQ(d.w.labels_shown, (decltype(d.w.labels_shown){{std::string(kNoticeLabel),
                                                                    std::string(kUnreadableNotice)}}))
                << c.unreadable;
        } else {
            EXPECT_TRUE(d.w.labels_shown.empty()) << "a readable file needs no notice";
        }
        EXPECT_EQ(d.w.sliders["sldSpeed"], 10) << "the defaults are shown";
        EXPECT_TRUE(d.w.messages.empty());
    }
}

// The notice sits between the title block and the first slider, hidden until it is needed.
TEST(SetUpFormTable, TheNoticeIsAHiddenLabelAboveTheValues) {
    const ControlDesc* notice = nullptr;
    // The title block's bottom is the lowest bottom edge of Label5 and Picture1. The values' top
    // is the highest top edge of any slider or check box, starting from INT32_MAX so that the
    // first one found sets it.
    int32_t title_block_bottom = 0, values_top = INT32_MAX;
    for (const auto& c : kSetUpFormControls) {
        if (c.name == kNoticeLabel) notice = &c;
        else if (c.kind == ControlKind::Slider || c.kind == ControlKind::CheckBox)
            values_top = std::min(values_top, c.rect.top);
        else if (c.name == "Label5" || c.name == "Picture1")
            title_block_bottom = std::max(title_block_bottom, c.rect.top + c.rect.height);
    }
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->kind, ControlKind::Label);
    EXPECT_FALSE(notice->visible);
    EXPECT_GE(notice->rect.top, title_block_bottom);
    // The notice must lie wholly between the two.
    EXPECT_LE(notice->rect.top + notice->rect.height, values_top);
}

// "/c:HWND": the number names the window the dialog belongs to.
TEST(SetUpOwner, TheNumberAfterSlashCColonNamesTheOwner) {
    struct Case {
        const char* arguments;
        std::optional<uint64_t> owner;
    };
    // Only lowercase "/c:" followed at once by digits counts, and reading stops at the first
    // non-digit, so "42y" gives 42. Zero, no digits and values past UINT64_MAX give nothing, while
    // UINT64_MAX itself is kept. "/c /c:77" gives nothing, so a bare "/c" before "/c:77" is not
    // passed over.
    for (const Case& c : {Case{"/c:1234", 1234}, Case{"/c:65602 /s", 65602}, Case{"x /c:42y", 42},
                          Case{"/c", std::nullopt}, Case{"/c 1234", std::nullopt}, Case{"/c:", std::nullopt},
                          Case{"/c:0", std::nullopt}, Case{"/c:abc", std::nullopt},
                          Case{"/c:99999999999999999999999", std::nullopt}, Case{"/C:1234", std::nullopt},
                          Case{"/c /c:77", std::nullopt}, Case{"/s:55", std::nullopt},
                          Case{"/c:18446744073709551615", UINT64_MAX}}) {
        EXPECT_EQ(setup_owner_window(c.arguments), c.owner) << c.arguments;
    }
}

// Apart from the notice, no two controls share a tab place, and the places run from 0 to 11. The
// first entry is OK and the default button, and the second is the cancel button.
TEST(SetUpFormTable, TabPlacesRunZeroToElevenWithOkFirst) {
    std::set<int> places;
    for (const auto& c : kSetUpFormControls) {
        if (c.name == kNoticeLabel) {
            EXPECT_EQ(c.tab_index, -1) << "the notice takes no tab place";
            continue;
        }
        places.insert(c.tab_index);
    }
    EXPECT_EQ(places.size(), kSetUpFormControls.size() - 1);
    EXPECT_EQ(*places.begin(), 0);
    EXPECT_EQ(*places.rbegin(), 11);
    EXPECT_EQ(kSetUpFormControls[0].name, "cmdOK");
    EXPECT_TRUE(kSetUpFormControls[0].is_default);
    EXPECT_TRUE(kSetUpFormControls[1].is_cancel);
}

// Each control's rectangle must fit within the client area's width and height.
TEST(SetUpFormTable, EveryControlLiesInsideTheClientArea) {
    for (const auto& c : kSetUpFormControls) {
        EXPECT_GE(c.rect.left, 0) << c.name;
        EXPECT_GE(c.rect.top, 0) << c.name;
        EXPECT_LE(c.rect.left + c.rect.width, kSetUpFormDesc.client_width) << c.name;
        EXPECT_LE(c.rect.top + c.rect.height, kSetUpFormDesc.client_height) << c.name;
    }
}

TEST(SetUpFormTable, InformationLabelsStartWithTheirFixedTexts) {
    // Gives an empty view for a name not in the table, so a missing label fails its check.
    auto caption = [](std::string_view name) {
        for (const auto& c : kSetUpFormControls)
            if (c.name == name) return c.caption;
        return std::string_view{};
    };
    EXPECT_TRUE(caption("Label3").starts_with("BETA v.0.8"));
    EXPECT_TRUE(caption("Label4").starts_with("Email:"));
    EXPECT_TRUE(caption("Label5").starts_with("Web:"));
    EXPECT_NE(caption("Label4").find("example.com"), std::string_view::npos);
    EXPECT_NE(caption("Label5").find("example.com"), std::string_view::npos);
}

}  // namespace
}  // namespace tunnix

namespace tunnix {
namespace {

// The settings table and the dialog's table describe the same controls.
TEST(SettingRows, EachNamesADialogControlOfItsKindAndRange) {
    // Each row's control must be in the dialog table. A slider row's range must equal its
    // control's, and a check box row must run from Cleared to Greyed.
    for (const SettingRow& row : kSettingRows) {
        SCOPED_TRACE(row.key);
        const ControlDesc* control = nullptr;
        for (const ControlDesc& c : kSetUpFormControls)
            if (c.name == row.control) control = &c;
        ASSERT_NE(control, nullptr);
        if (row.kind == SettingControl::Slider) {
            EXPECT_EQ(control->kind, ControlKind::Slider);
            EXPECT_EQ(control->min, row.min);
            EXPECT_EQ(control->max, row.max);
        } else {
            EXPECT_EQ(control->kind, ControlKind::CheckBox);
            EXPECT_EQ(row.min, int32_t(CheckState::Cleared));
            EXPECT_EQ(row.max, int32_t(CheckState::Greyed));
        }
    }
}

TEST(SettingRows, PositionsRoundTripAndStrayValuesAreTakenIntoRange) {
    // Relies on the first two rows being Speed and Size, in that order.
    const SettingRow& speed = kSettingRows[0];
    const SettingRow& size = kSettingRows[1];
    const struct {
        const SettingRow* row;
        int16_t value;
        int32_t position;
    } cases[] = {{&speed, 1, 10}, {&speed, 11, 0}, {&speed, -32768, 10}, {&speed, 32767, 0}, {&speed, 5, 6},
                 {&size, 0, 0},   {&size, 10, 10}, {&size, -3, 0},       {&size, 99, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(control_position(*c.row, c.value), c.position) << c.row->key << " " << c.value;
        // Turning a position into a value and back gives the same position.
        EXPECT_EQ(control_position(*c.row, value_at(*c.row, c.position)), c.position) << c.row->key;
    }
}

}  // namespace
}  // namespace tunnix
