#pragma once
// The program's private modules (tunnix-qt.so, tunnix-music.so): parts it loads only when it
// needs them, so that the saver's start maps neither Qt nor FluidSynth.
//
// A module is code the program runs as its own, so it is loaded only from the folders the
// build fixed (private_module_folders), only when nobody but the user and root can have put it
// there (trusted_path.h), and only when its program headers fit the file (elf_check.h). The
// file is opened once; that same open file is checked and handed to the dynamic loader, so it
// cannot be swapped in between.

#include <filesystem>
#include <string>
#include <vector>

namespace tunnix::posix {

// Where a module is looked for, in order, for the program at `program` (its real path):
// - the build tree's program (its folder holds the build's CMakeCache.txt): that folder alone,
//   where the build puts the program and its modules side by side;
// - any other: <prefix>/TUNNIX_PRIVATE_MODULE_SUBDIR where the program lies in a package's
//   layout under <prefix> (installed_prefix), then the installed folder compiled in.
std::vector<std::filesystem::path> private_module_folders(const std::filesystem::path& program);

// The named entry of the named module, loaded on first use; nullptr when the module is found
// nowhere, is refused, cannot be loaded or has no such entry, with the reason in `why` (one
// line, naming the file) and in the trace.
void* private_module_entry(const char* file_name, const char* entry, std::string& why);

}  // namespace tunnix::posix
