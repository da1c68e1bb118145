/*
 * Checks the dialog rules against the setup form's control table and against small hand-made
 * tables. It covers the tab order and first focus, the letter an ampersand marks in a caption,
 * which control that letter reaches and whether it is pressed or focused, and the cycle of a check
 * box's states. Helpers turn each result into names or text, so one expectation compares a whole
 * outcome.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/dialog_rules.h"
#include "setup/setup_form.h"

namespace tunnix {
namespace {

// Keeps the controls' names in the order given, so a whole tab order compares in one expectation;
// every pointer is dereferenced, so a null entry is not expected here.
std::vector<std::string> names(const std::vector<const ControlDesc*>& controls) {
    std::vector<std::string> out;
    for (const ControlDesc* c : controls) out.emplace_back(c->name);
    return out;
}

// An unknown name throws out_of_range instead of giving a null, which fails the case that asked.
const ControlDesc& setup_control(std::string_view name) {
    for (const ControlDesc& c : kSetUpFormControls)
        if (c.name == name) return c;
    throw std::out_of_range(std::string(name));
}

std::string target_of(std::span<const ControlDesc> controls, const ControlDesc& owner) {
    const AccessKeyAction a = access_key_action(controls, owner);
    if (!a.target) return "<none>";
    return std::string(a.target->name) + (a.press ? " pressed" : " focused");
}

TEST(TabOrder, TheSetupDialogVisitsItsFiveControlsByTabPlace) {
    EXPECT_EQ(names(tab_order(kSetUpFormControls)),
              (std::vector<std::string>{"cmdOK", "cmdCancel", "sldSpeed", "sldSize", "chkMusic"}));
    ASSERT_NE(first_focus(kSetUpFormControls), nullptr);
    EXPECT_EQ(first_focus(kSetUpFormControls)->name, "cmdOK");
}

// A table out of tab order, with controls that cannot or must not take the focus.
ControlDesc make(ControlKind kind, std::string_view name, int tab, std::string_view caption = {},
                 std::string_view buddy = {}) {
    // Field order is kind, name, rectangle (left empty), caption, tab place.
    ControlDesc c{kind, name, {}, caption, tab};
    c.buddy = buddy;
    // Labels and picture boxes are made without a tab stop.
    if (kind == ControlKind::Label || kind == ControlKind::PictureBox) c.tab_stop = false;
    return c;
}

TEST(TabOrder, SortsByTabPlaceAndLeavesOutWhatCannotTakeTheFocus) {
    std::array<ControlDesc, 7> table = {
        make(ControlKind::PushButton, "late", 5),
        make(ControlKind::Label, "label", 0, "&Name"),
        make(ControlKind::Slider, "hidden", 1),
        make(ControlKind::CheckBox, "no_stop", 2),
        make(ControlKind::Slider, "early", 3),
        make(ControlKind::Timer, "timer", 4),
        make(ControlKind::PushButton, "no_place", -1),
    };
    table[2].visible = false;
    table[3].tab_stop = false;
    // Only early (3) and late (5) remain: the label has no tab stop, hidden is invisible, no_stop
    // had its stop cleared, the timer cannot take focus and no_place has tab place -1.
    EXPECT_EQ(names(tab_order(table)), (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(first_focus(table)->name, "early");

    std::array<ControlDesc, 2> nothing = {make(ControlKind::Label, "a", 0), make(ControlKind::Timer, "b", 1)};
    EXPECT_EQ(first_focus(nothing), nullptr);
}

TEST(AccessKey, TheCaptionsMarkedLetter) {
    const struct {
        const char* caption;
        char key;
    } cases[] = {{"&Music", 'M'}, {"Tunnix &size", 's'}, {"No key", 0},   {"Fish && &chips", 'c'},
                 {"&&", 0},       {"Trailing &", 0},     {"", 0},         {"&&&x", 'x'}};
    for (const auto& c : cases) EXPECT_EQ(access_key(c.caption), c.key) << c.caption;
}

TEST(AccessKey, TheSetupDialogsKeysReachTheirControls) {
    const struct {
        const char* owner;
        const char* result;
    } cases[] = {
        {"Label1", "sldSpeed focused"},  // the caption beside a slider leads to that slider
        {"Label6", "sldSize focused"},
        {"chkMusic", "chkMusic pressed"},  // a check box's key ticks it at once
        {"cmdOK", "cmdOK pressed"},
        {"cmdCancel", "cmdCancel pressed"},
        {"Label2", "<none>"},  // no "&" in its caption
    };
    for (const auto& c : cases) EXPECT_EQ(target_of(kSetUpFormControls, setup_control(c.owner)), c.result) << c.owner;
}

TEST(AccessKey, ALabelWithoutABuddyLeadsToTheNextTabPlaceAndWrapsAround) {
    std::array<ControlDesc, 6> table = {
        make(ControlKind::Slider, "first", 1),
        make(ControlKind::Label, "before_second", 2, "&Second"),
        make(ControlKind::Slider, "second", 3),
        make(ControlKind::Label, "last_label", 9, "&Wrap"),
        make(ControlKind::Label, "lost_buddy", 4, "&Lost", "missing"),
        make(ControlKind::Label, "plain", 5, "Plain"),
    };
    EXPECT_EQ(target_of(table, table[1]), "second focused");
    // last_label at place 9 has nothing after it, so the search wraps to first at place 1;
    // lost_buddy at 4 also lands there, since the labels at 5 and 9 take no focus.
    EXPECT_EQ(target_of(table, table[3]), "first focused");
    EXPECT_EQ(target_of(table, table[4]), "first focused");  // a buddy that names no control: by tab place
    EXPECT_EQ(target_of(table, table[5]), "<none>");
}

TEST(AccessKey, AHiddenButtonsKeyDoesNothing) {
    // With visible cleared, even a pressable button's key reaches nothing.
    std::array<ControlDesc, 1> table = {make(ControlKind::PushButton, "hidden", 0, "&Go")};
    table[0].visible = false;
    EXPECT_EQ(target_of(table, table[0]), "<none>");
}

TEST(NextCheckState, GreyedTicksThenTheBoxToggles) {
    EXPECT_EQ(next_check_state(CheckState::Greyed), CheckState::Ticked);
    EXPECT_EQ(next_check_state(CheckState::Ticked), CheckState::Cleared);
    EXPECT_EQ(next_check_state(CheckState::Cleared), CheckState::Ticked);
    // Never back to greyed, however many clicks.
    CheckState s = CheckState::Greyed;
    // Five clicks from greyed alternate between ticked and cleared.
    for (int i = 0; i < 5; ++i) {
        s = next_check_state(s);
        EXPECT_NE(s, CheckState::Greyed);
    }
}

}  // namespace
}  // namespace tunnix
