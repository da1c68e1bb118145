#pragma once
// The tune on disk: which file to play, read and checked before anything plays it.

#include <optional>
#include <string>

#include "music/midi_file.h"

namespace tunnix::posix {

// The tune in the file at path, or nothing (and a trace line saying why) when the file cannot
// be opened, is not a regular file, is larger than kMaxMidiFileBytes or is refused by
// read_midi_tune. Opened without blocking, so that a FIFO in the file's place cannot stall the
// caller.
std::optional<MidiTune> read_tune_file(const std::string& path);

// The folder where a package puts its copy of the tune, from the program's own path:
// <prefix>/share/tunnix for <prefix>/bin/tunnix or <prefix>/libexec/xscreensaver/tunnix.
// Empty for a program anywhere else (a build tree), which has no packaged copy.
std::string packaged_tune_folder(const std::string& program);
// The same for the running program (/proc/self/exe).
std::string packaged_tune_folder();

// The file to open for the tune the program asks for: that file when anything is there, so a
// tune the user put in their folder always wins; else the file of the same name in
// packaged_folder when that exists; else the file asked for, whose open then fails and is
// traced.
std::string choose_tune_file(const std::string& asked, const std::string& packaged_folder);

}  // namespace tunnix::posix
