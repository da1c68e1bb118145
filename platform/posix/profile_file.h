#pragma once
// The profile functions on Linux: GetPrivateProfileIntA and WritePrivateProfileStringA on an
// INI file of our own, by the text rules of settings/ini_text.h. Plain C++ and POSIX, no Qt,
// so that unit tests and fuzzers can use it directly.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tunnix::posix::profile {

// What a settings file may cost. Only the lines within a file's first kMaxSettingsFileBytes
// bytes are read (a key beyond them is missing), and a longer file is never written. Windows
// reads settings files of many megabytes, so the bound leaves room for those; it is there so
// that a file of gigabytes costs what one of 16 MB does.
inline constexpr size_t kMaxSettingsFileBytes = size_t{16} << 20;

// GetPrivateProfileIntA's rules. Missing file/section/key, or an empty value: def.
// A file that cannot be read, or that is not a regular file, counts as missing.
// The text read is kept for the next read of the same file while the file stays the same
// file with the same size and times and was last changed more than two seconds before it
// was read (file times tick too coarsely to tell a change made within the same moment);
// write_string forgets it. So the start-up's three reads read the file once.
int32_t read_int(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 int32_t def);

// WritePrivateProfileStringA's effect, crash-safely (replace_file.h): a crash leaves either
// the old or the new file, never a mix. The old file's permission bits are kept; a new file
// gets 0644 less the umask. A symlink is followed and its final target replaced; the link
// stays. Only links nobody else can have planted are followed: each must be the user's own, or
// lie in a folder of the user's (or root's) that is neither sticky nor writable by group or
// others; otherwise the save is refused and both files stay as they are. The folder the file
// is named in is created when missing (with the folders above it), each 0700 whatever the
// umask; the folder of a symlink's target is not, so a link into a missing folder is not
// written. A file the user may not write, or one larger than kMaxSettingsFileBytes, is left
// as it is. Where no new file can be made beside the old one (a folder the user may not write
// to), the old file is rewritten in place, as Windows does (replace_file.h).
// Returns false on failure or refusal (nothing changed, and a trace line says why); returns
// true without writing when the file already holds the value. Never throws.
bool write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace tunnix::posix::profile
