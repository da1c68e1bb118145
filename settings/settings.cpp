#include "settings/settings.h"

#include <algorithm>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/trace.h"

namespace tunnix {

std::string value_text(int32_t value) {
    std::string digits = std::to_string(value);
    return value < 0 ? digits : " " + digits;
}

void load_settings(Runtime& rt, Settings& s) {
    for (const SettingRow& row : kSettingRows)
        s.*row.field = narrow_setting(rt.get_private_profile_int(kSettingsSection, row.key, row.default_value, kSettingsFile));
}

bool save_settings(Runtime& rt, const Settings& s) {
    // Each write stands alone: a failed one does not stop the others; the caller tells the user.
    bool all_written = true;
    for (const SettingRow& row : kSettingRows) {
        if (!rt.write_private_profile_string(kSettingsSection, row.key, value_text(s.*row.field), kSettingsFile)) {
            trace(std::string("settings: writing ") + row.key + " to " + kSettingsFile + " failed");
            all_written = false;
        }
    }
    return all_written;
}

std::string GetWinDir(Runtime& rt) {
    // The first ask uses the product's 145 characters. A directory that does not fit comes
    // back as the size it needs, NUL included; it is asked for again with that size, since a
    // path cut short names another folder. A size that keeps changing, or one beyond any path
    // a system allows, gives nothing rather than a cut path.
    constexpr uint32_t kLongestPath = 1 << 16;
    uint32_t size = kWinDirBufferSize;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<char> buffer(size, '\0');
        const uint32_t length = rt.get_windows_directory(buffer.data(), size);
        if (length < size) {
            // Only what stands before the first NUL; a platform that fills the whole buffer
            // without a NUL still gives a bounded string.
            auto end = std::find(buffer.begin(), buffer.end(), '\0');
            return std::string(buffer.begin(), end);
        }
        if (length <= size || length > kLongestPath) break;
        size = length;
    }
    return {};
}

}  // namespace tunnix
