#include "platform/posix/media_player.h"

#include "platform/posix/private_module.h"

namespace tunnix::posix {

std::unique_ptr<MediaPlayer> make_media_player(std::function<void(int16_t code)> post_completion) {
    static const auto entry =
        reinterpret_cast<TunnixMusicModuleEntry>(private_module_entry("tunnix-music.so", "tunnix_music_player"));
    if (!entry) return nullptr;
    return std::unique_ptr<MediaPlayer>(entry(kMusicModuleVersion, &post_completion));
}

}  // namespace tunnix::posix
