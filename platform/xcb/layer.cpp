#include "platform/xcb/layer.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xcb/xcb_runtime.h"

namespace tunnix::xcb {

namespace {

// Qt takes a platform's name in any case ("XCB" loads its xcb plugin): where Qt would show on
// X, the native layer does.
bool is_xcb(std::string_view name) {
    constexpr std::string_view kXcb = "xcb";
    return name.size() == kXcb.size() &&
           std::equal(name.begin(), name.end(), kXcb.begin(), [](char a, char b) { return (a | 0x20) == b; });
}

// An entry's platform name as Qt reads it: the first of its ':'-separated parts that is not
// empty (":xcb" and "::xcb:opt" name xcb too).
std::string_view platform_name(std::string_view entry) {
    while (!entry.empty() && entry.front() == ':') entry.remove_prefix(1);
    return entry.substr(0, entry.find(':'));
}

// The session names the toolkit's platforms ("wayland;xcb") and X is not among them.
bool another_platform_asked() {
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    if (!asked || !*asked) return false;
    std::string_view list(asked);
    while (!list.empty()) {
        const size_t end = std::min(list.find(';'), list.size());
        if (is_xcb(platform_name(list.substr(0, end)))) return false;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return true;
}

std::unique_ptr<XDisplay> connect_display() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    auto x = std::make_unique<XDisplay>();
    if (!x->connected()) return nullptr;
    return x;
}

}  // namespace

std::unique_ptr<Runtime> open_layer(int argc, char** argv) {
    if (another_platform_asked()) return nullptr;
    std::unique_ptr<XDisplay> x = connect_display();
    if (!x) return nullptr;
    return std::make_unique<XcbRuntime>(std::move(x), argc, argv);
}

}  // namespace tunnix::xcb
