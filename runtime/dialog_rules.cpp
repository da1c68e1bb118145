/*
 * Answers focus and access-key questions from a form's control table alone. tab_order filters the
 * controls that can hold the focus and sorts them by tab place; first_focus and the label branch
 * of access_key_action build on it, and access_key parses the caption that decides whether a
 * control has a key at all.
 */
#include "runtime/dialog_rules.h"

#include <algorithm>

namespace tunnix {

bool can_take_focus(const ControlDesc& c) {
    switch (c.kind) {
        case ControlKind::Slider:
        case ControlKind::CheckBox:
        case ControlKind::PushButton: return c.visible;
        default: return false;
    }
}

std::vector<const ControlDesc*> tab_order(std::span<const ControlDesc> controls) {
    std::vector<const ControlDesc*> order;
    for (const ControlDesc& c : controls)
        if (c.tab_index >= 0 && c.tab_stop && can_take_focus(c)) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const ControlDesc* a, const ControlDesc* b) { return a->tab_index < b->tab_index; });
    return order;
}

const ControlDesc* first_focus(std::span<const ControlDesc> controls) {
    const auto order = tab_order(controls);
    return order.empty() ? nullptr : order.front();
}

char access_key(std::string_view caption) {
    // The loop stops one short of the end, so a trailing "&" marks nothing: "&Tone" gives 'T',
    // "A&&B" gives 0.
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] != '&') return caption[i + 1];
        ++i;  // "&&": a plain "&"
    }
    return 0;
}

AccessKeyAction access_key_action(std::span<const ControlDesc> controls, const ControlDesc& owner) {
    if (access_key(owner.caption) == 0) return {};
    switch (owner.kind) {
        case ControlKind::CheckBox:
        case ControlKind::PushButton:
            return can_take_focus(owner) ? AccessKeyAction{&owner, true} : AccessKeyAction{};
        case ControlKind::Label:
            break;
        default:
            return {};
    }
    if (!owner.buddy.empty()) {
        for (const ControlDesc& c : controls)
            if (c.name == owner.buddy && can_take_focus(c)) return {&c, false};
    }
    const auto order = tab_order(controls);
    if (order.empty()) return {};
    // Only a strictly later place counts: with places 1 and 4 in the order, a label at 3 moves the
    // focus to 4, and a label at 5 wraps back to 1.
    for (const ControlDesc* c : order)
        if (c->tab_index > owner.tab_index) return {c, false};
    return {order.front(), false};
}

CheckState next_check_state(CheckState current) {
    // Both Greyed and Cleared become Ticked.
    return current == CheckState::Ticked ? CheckState::Cleared : CheckState::Ticked;
}

}  // namespace tunnix
