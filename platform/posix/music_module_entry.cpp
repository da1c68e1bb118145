// The music module's one entry (media_player.h): FluidMedia behind the MediaPlayer interface.

#include <memory>
#include <utility>

#include "platform/posix/fluid_media.h"
#include "platform/posix/media_player.h"

namespace tunnix::posix {
namespace {

// FluidMedia behind MediaPlayer's virtual calls, so the program reaches it only through the
// interface it already knows.
class FluidPlayer final : public MediaPlayer {
public:
    explicit FluidPlayer(std::function<void(int16_t)> post_completion) : media_(std::move(post_completion)) {}
    void set_file_name(std::string_view path) override { media_.set_file_name(path); }
    void command(MediaCommand command) override { media_.command(command); }

private:
    FluidMedia media_;
};

}  // namespace
}  // namespace tunnix::posix

extern "C" __attribute__((visibility("default"))) tunnix::posix::MediaPlayer* tunnix_music_player(
    int version, std::function<void(int16_t)>* post_completion) {
    // A mismatched version or a null pointer gives nullptr, which make_media_player passes on as
    // no player. Otherwise the callable is moved out of *post_completion, and the caller owns the
    // new object.
    if (version != tunnix::posix::kMusicModuleVersion || !post_completion) return nullptr;
    return new tunnix::posix::FluidPlayer(std::move(*post_completion));
}
