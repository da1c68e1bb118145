#include <gtest/gtest.h>

#include <set>

#include "tests/support/fake_runtime.h"
#include "settings/settings.h"
#include "setup/setup_form.h"

namespace tunnix {
namespace {

using fake::FakeRuntime;
using fake::ProgramEnded;

struct Dialog {
    FakeRuntime rt;
    Settings s;
    SetUpForm form{rt, s};
    fake::FakeWindow& w = rt.window;

    void open() {
        load_settings(rt, s);
        form.on_load(w);
    }
    void press(const char* button) { EXPECT_THROW(form.on_click(w, button), ProgramEnded); }
    std::string file(const char* key) {
        auto it = rt.profile.find({"Screen Saver.Tunnix", key});
        return it == rt.profile.end() ? "<none>" : it->second;
    }
};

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
        d.rt.calls.clear();
        d.press("cmdOK");
        EXPECT_EQ(d.rt.calls, (std::vector<std::string>{"write Speed to control.ini", "write Size to control.ini",
                                                         "write Music to control.ini", "end_now"}));
        EXPECT_EQ(d.file("Speed"), c.speed);
        EXPECT_EQ(d.file("Size"), c.size);
        EXPECT_EQ(d.file("Music"), c.music_text);
        EXPECT_EQ(d.s.Speed, 11 - c.speed_pos);
    }
}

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

TEST(SetUpForm, OkAndCancelDoNotShowThePointerAgain) {
    for (const char* button : {"cmdOK", "cmdCancel"}) {
        Dialog d;
        d.open();
        int32_t counter = d.rt.cursor_counter;
        d.press(button);
        EXPECT_EQ(d.rt.cursor_counter, counter) << button;
    }
}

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
    EXPECT_EQ(d.w.sliders, (decltype(d.w.sliders){{"sldSize", 6}, {"sldSpeed", 7}}));
    EXPECT_EQ(d.w.checks, (decltype(d.w.checks){{"chkMusic", 0}}));
    EXPECT_EQ(d.rt.cursor_counter, 1);
    EXPECT_TRUE(d.rt.profile_writes.empty());
}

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

TEST(SetUpFormTable, TabPlacesRunZeroToElevenWithOkFirst) {
    std::set<int> places;
    for (const auto& c : kSetUpFormControls) places.insert(c.tab_index);
    EXPECT_EQ(places.size(), kSetUpFormControls.size());
    EXPECT_EQ(*places.begin(), 0);
    EXPECT_EQ(*places.rbegin(), 11);
    EXPECT_EQ(kSetUpFormControls[0].name, "cmdOK");
    EXPECT_TRUE(kSetUpFormControls[0].is_default);
    EXPECT_TRUE(kSetUpFormControls[1].is_cancel);
}

TEST(SetUpFormTable, EveryControlLiesInsideTheClientArea) {
    for (const auto& c : kSetUpFormControls) {
        EXPECT_GE(c.rect.left, 0) << c.name;
        EXPECT_GE(c.rect.top, 0) << c.name;
        EXPECT_LE(c.rect.left + c.rect.width, kSetUpFormDesc.client_width) << c.name;
        EXPECT_LE(c.rect.top + c.rect.height, kSetUpFormDesc.client_height) << c.name;
    }
}

TEST(SetUpFormTable, InformationLabelsStartWithTheirFixedTexts) {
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
        EXPECT_EQ(control_position(*c.row, value_at(*c.row, c.position)), c.position) << c.row->key;
    }
}

}  // namespace
}  // namespace tunnix
