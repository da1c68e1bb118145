#include "platform/posix/media_player.h"

#include <string>

#include "platform/posix/private_module.h"

namespace tunnix::posix {

std::unique_ptr<MediaPlayer> make_media_player(std::function<void(int16_t code)> post_completion) {
    // Without the module the tune stays silent; the reason is in the trace.
    static const auto entry = [] {
        std::string why;
        return reinterpret_cast<TunnixMusicModuleEntry>(private_module_entry("tunnix-music.so", "tunnix_music_player", why));
    }();
    if (!entry) return nullptr;
    return std::unique_ptr<MediaPlayer>(entry(kMusicModuleVersion, &post_completion));
}

}  // namespace tunnix::posix
