#pragma once
// The profile functions on Linux: GetPrivateProfileIntA and WritePrivateProfileStringA on an
// INI file of our own, by the text rules of settings/ini_text.h. Plain C++ and POSIX, no Qt,
// so that unit tests and fuzzers can use it directly.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tunnix::posix::profile {

// GetPrivateProfileIntA's rules. Missing file/section/key, or an empty value: def.
// A file that cannot be read, or that is not a regular file, counts as missing.
int32_t read_int(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 int32_t def);

// WritePrivateProfileStringA's effect, crash-safely (replace_file.h): a crash leaves either
// the old or the new file, never a mix. The old file's permission bits are kept; a new file
// gets 0666 less the umask. A symlink is followed and its final target replaced; the link
// stays. Missing folders are created. A file the user may not write is not replaced.
// Returns false on failure or refusal (nothing changed, and a trace line says why); returns
// true without writing when the file already holds the value. Never throws.
bool write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace tunnix::posix::profile
