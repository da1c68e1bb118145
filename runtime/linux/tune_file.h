#pragma once
// The tune on disk, read and checked before anything plays it.

#include <optional>
#include <string>

#include "music/midi_file.h"

namespace tunnix::posix {

// The tune in the file at path, or nothing (and a trace line saying why) when the file cannot
// be opened, is not a regular file, is larger than kMaxMidiFileBytes or is refused by
// read_midi_tune. Opened without blocking, so that a FIFO in the file's place cannot stall the
// caller.
std::optional<MidiTune> read_tune_file(const std::string& path);

}  // namespace tunnix::posix
