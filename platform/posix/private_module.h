#pragma once
// The program's private modules (tunnix-qt.so, tunnix-music.so): parts it loads only when it
// needs them, so that the saver's start maps neither Qt nor FluidSynth. A module lies beside
// the program in the build tree, and at TUNNIX_PRIVATE_MODULE_RELATIVE from the program's
// folder once installed (the same path inside an unpacked package), or at the installed
// folder compiled in.

namespace tunnix::posix {

// The named entry of the named module, loaded on first use; nullptr, with a trace line, when
// the module cannot be found or loaded or has no such entry.
void* private_module_entry(const char* file_name, const char* entry);

}  // namespace tunnix::posix
