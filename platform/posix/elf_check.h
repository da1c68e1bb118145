#pragma once
// A shared object checked before the dynamic loader maps it: the loader trusts the file's
// program headers, and a segment that reaches past the file's end faults (SIGBUS) when it is
// touched, inside dlopen or later.

#include <cstdint>
#include <string>

namespace tunnix::posix {

// Why the file open at fd, `size` bytes long, cannot be a shared object for this program;
// empty when it can: an ELF header of this program's own class, byte order, version and
// machine, of a shared object, its program headers inside the file, at least one loaded
// segment, and the file part of every segment inside the file.
std::string elf_unloadable_reason(int fd, uint64_t size);

}  // namespace tunnix::posix
