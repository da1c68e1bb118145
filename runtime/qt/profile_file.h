#pragma once
// The profile functions on Linux: GetPrivateProfileIntA and WritePrivateProfileStringA on an
// INI file of our own, with the same reading rules. Plain C++ and POSIX, no Qt, so that unit
// tests and fuzzers can use it directly.
//
// Reading:
// - A line whose first non-blank character is '[' and that holds a ']' is a section header;
//   the name lies between the '[' and the last ']'. A line whose first non-blank character is
//   ';' is a comment. Any other non-blank line is a key line: its name is the text before
//   the first '=' (the whole line when there is none) and its value the text after it.
// - Blanks (space, tab, and the other ASCII white space \r \v \f) around names and values
//   are ignored; names compare without regard to ASCII case.
// - The first matching section and, in it, the first matching key win. Lines before the
//   first section belong to no section.
// - A value enclosed in a pair of the same quotes (" or ') loses them, as Windows does.
//   An empty value gives the default. Otherwise the value is read as an optional sign and
//   decimal digits up to the first other character: "12abc" is 12, "abc" and "0x10" are 0.
//   Numbers beyond the 32-bit range saturate to INT32_MIN or INT32_MAX.
// - LF and CRLF line endings, a missing final newline, a UTF-8 byte order mark at the start,
//   NUL bytes and other binary bytes are all accepted. Time is linear in the file's size.
//
// Writing changes one key's line and nothing else; every other byte of the file stays:
// - An existing key (the first in the first matching section) keeps its place; its line
//   becomes "<name as spelled in the file>=<value>" with the line's own ending.
// - A new key goes after the last key line of its section (before blank lines and comments
//   that trail it), directly after the header when the section has no key yet.
// - A new section goes at the end of the file, after a blank line unless the file is empty
//   or already ends in one, as "[section]" then "key=value".
// - Added lines use the file's line ending (that of its first line: CRLF or LF); a new file
//   uses LF. A last line without a newline gets one before anything is added after it.
// - The value text is written exactly as given: " 5" gives "Speed= 5".
// - Refused (false, nothing written): a section or key that is empty after trimming blanks
//   or holds ']', '=', CR, LF or NUL; a key that starts with '[' or ';' (it would read back
//   as a header or a comment); a value that holds CR, LF or NUL.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tunnix::profile {

// GetPrivateProfileIntA's rules. Missing file/section/key, or an empty value: def.
// A file that cannot be read, or that is not a regular file, counts as missing.
int32_t read_int(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 int32_t def);

// WritePrivateProfileStringA's effect, crash-safely: the new text goes to a temp file in the
// same directory, is flushed to disk and renamed over the old file, so a crash leaves either
// the old or the new file, never a mix. The old file's permission bits are kept; a new file
// gets 0666 less the umask. A symlink is followed and its final target replaced; the link
// stays. Missing folders are created. A file the user may not write is not replaced.
// Returns false on failure (nothing changed); returns true without writing when the file
// already holds the value. Never throws.
bool write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string_view value);

// The parsers on text already in memory (for tests and fuzzers).
int32_t read_int_from_text(std::string_view file_text, std::string_view section, std::string_view key,
                           int32_t def);
// Returns file_text unchanged when the entry is refused (see above).
std::string write_string_to_text(std::string_view file_text, std::string_view section,
                                 std::string_view key, std::string_view value);

}  // namespace tunnix::profile
