#pragma once
// The media control as the native layers hold it: FluidMedia (fluid_media.h) in a module of
// its own, tunnix-music.so (private_module.h), loaded on the first use, so that a saver
// without music never maps FluidSynth and the many libraries it brings.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "runtime/media_command.h"

namespace tunnix::posix {

inline constexpr int kMusicModuleVersion = 1;

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    virtual void set_file_name(std::string_view path) = 0;
    virtual void command(MediaCommand command) = 0;
};

// A player whose completions go to post_completion, as FluidMedia's do; nullptr, with a trace
// line, when the module cannot be loaded: the music then stays silent.
std::unique_ptr<MediaPlayer> make_media_player(std::function<void(int16_t code)> post_completion);

}  // namespace tunnix::posix

extern "C" {
using TunnixMusicModuleEntry = tunnix::posix::MediaPlayer* (*)(int version,
                                                               std::function<void(int16_t)>* post_completion);
}
