/*
 * Keeps one slot per media control of the form, keyed by the control's name. A slot gets a player
 * only when the control first receives a file name or a command other than Close. Each player's
 * completions go to the event loop, tagged with the control's name.
 */
#include "platform/posix/media_controls.h"

namespace tunnix::posix {

MediaControls::MediaControls(const FormDesc& form, EventLoop& loop) : loop_(loop) {
    // The map is filled here once; later lookups never add names.
    for (const ControlDesc& c : form.controls)
        if (c.kind == ControlKind::MediaControl) players_.emplace(std::string(c.name), nullptr);
}

MediaControls::~MediaControls() { clear(); }

void MediaControls::clear() {
    // Players are destroyed but the names stay, so a later use makes a fresh player.
    for (auto& [name, player] : players_) player.reset();
}

MediaPlayer* MediaControls::player(std::string_view control) {
    auto it = players_.find(control);
    if (it == players_.end()) return nullptr;
    if (!it->second) {
        EventLoop& loop = loop_;
        // The name is copied into the lambda, but the loop is held by reference, so it must
        // outlive the player. A null result leaves the slot empty, and the next use tries again.
        it->second = make_media_player([&loop, name = it->first](int16_t code) { loop.post_media_done(name, code); });
    }
    return it->second.get();
}

void MediaControls::set_file_name(std::string_view control, std::string_view path) {
    if (MediaPlayer* m = player(control)) m->set_file_name(path);
}

void MediaControls::command(std::string_view control, MediaCommand command) {
    // Closing a control that never played loads nothing: a saver without music ends at once.
    if (command == MediaCommand::Close) {
        auto it = players_.find(control);
        if (it != players_.end() && it->second) it->second->command(command);
        return;
    }
    if (MediaPlayer* m = player(control)) m->command(command);
}

}  // namespace tunnix::posix
