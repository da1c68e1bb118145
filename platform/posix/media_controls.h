#pragma once
// A form's media controls as the native layers hold them: a player each (media_player.h),
// made on the control's first use, so that a saver without music never loads a synthesizer;
// their completions go to the event loop, which hands them to the form on its own thread.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/event_loop.h"
#include "platform/posix/media_player.h"
#include "runtime/form.h"

namespace tunnix::posix {

class MediaControls {
public:
    MediaControls(const FormDesc& form, EventLoop& loop);
    ~MediaControls();
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // A name that is no media control of the form does nothing; failures are silent.
    void set_file_name(std::string_view control, std::string_view path);
    void command(std::string_view control, MediaCommand command);
    // The players go, their threads joined: no completion is posted after this returns.
    void clear();

private:
    MediaPlayer* player(std::string_view control);

    EventLoop& loop_;
    std::map<std::string, std::unique_ptr<MediaPlayer>, std::less<>> players_;
};

}  // namespace tunnix::posix
