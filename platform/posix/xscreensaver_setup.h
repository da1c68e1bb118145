#pragma once
// `tunnix --add-to-xscreensaver`: adds the module to XScreenSaver's list in the user's
// ~/.xscreensaver, by the list's text rules (app/xscreensaver_list.h). No display is needed.
//   - The entry is the installed module's, `tunnix --root` (the daemon finds its modules in
//     its own folder), when this program is the one the Debian package put there; otherwise
//     this program's own path with --root.
//   - Where the user has no list, it is made from the system's defaults (the "*programs:" of
//     XScreenSaver's app-defaults file, a file of root's or the user's that nobody else may
//     write), as xscreensaver-settings does; the file is made when missing.
//   - Every other line stays as it was; an entry of the module already there is not added
//     again (a disabled one is enabled); the file is replaced crash-safely (replace_file.h),
//     keeping its permission bits.
//   - A symlink at ~/.xscreensaver is followed only where nobody else can have put it there
//     (trusted_links.h); otherwise nothing is written and the user is told.
// The daemon reads the file again when it changes: it shows the module in its settings and
// runs it without a restart.

#include <filesystem>
#include <string>

#include "app/xscreensaver_list.h"

namespace tunnix::posix {

struct XScreenSaverPlaces {
    std::filesystem::path user_file;        // ~/.xscreensaver
    std::filesystem::path system_defaults;  // XScreenSaver's app-defaults file
    std::filesystem::path program;          // this program's file
    std::filesystem::path installed_module; // where the Debian package puts the module
};

// The places on this machine: $HOME (or the user database's home), /etc/X11/app-defaults,
// /proc/self/exe and /usr/libexec/xscreensaver.
XScreenSaverPlaces xscreensaver_places();

struct CommandResult {
    int status = 0;       // 0 done or nothing to do, 1 failed (nothing written), 2 misused
    std::string message;  // for the user: stdout when status is 0, else stderr
};

CommandResult add_to_xscreensaver(const XScreenSaverPlaces& places);

// Runs the command asked for (not Command::None) and says what happened; returns the exit status.
int run_xscreensaver_command(xscreensaver::Command command);

}  // namespace tunnix::posix
