#pragma once
// The text rules of an INI file as GetPrivateProfileIntA and WritePrivateProfileStringA apply
// them, on text in memory. The Linux profile file reads and writes by them, and so does the
// fake runtime, so that the tests meet the same values the program does.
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
// - A line ends at LF, CR LF or a lone CR. A missing final newline, a UTF-8 byte order mark at
//   the start, NUL bytes and other binary bytes are all accepted. Time is linear in the file's
//   size.
// - A file that starts with a UTF-16 byte order mark (FF FE little-endian, FE FF big-endian) is
//   UTF-16 text: it is read by the same rules, unit by unit, and the section, key and value the
//   program gives are UTF-8 (a byte that is not part of well-formed UTF-8 stands for the
//   character of the same number). Any other file is 8-bit text.
//
// Writing changes one key's line and nothing else; every other byte of the file stays:
// - An existing key (the first in the first matching section) keeps its place; its line
//   becomes "<name as spelled in the file>=<value>" with the line's own ending.
// - A new key goes after the last key line of its section (before blank lines and comments
//   that trail it), directly after the header when the section has no key yet.
// - A new section goes at the end of the file, after a blank line unless the file is empty
//   or already ends in one, as "[section]" then "key=value".
// - Added lines use the file's line ending (that of its first line: CR LF, LF or CR); a new
//   file uses LF. A last line without a newline gets one before anything is added after it.
// - A UTF-16 file stays UTF-16 of the same byte order, its mark kept; every unit outside the
//   changed line comes back as it was, unpaired surrogates too, and an odd last byte stays last.
// - The value text is written exactly as given: " 5" gives "Speed= 5".
// - Refused: a section or key that is empty after trimming blanks or holds ']', '=', CR, LF
//   or NUL; a key that starts with '[' or ';' (it would read back as a header or a comment);
//   a value that holds CR, LF or NUL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tunnix::ini {

// GetPrivateProfileIntA's result for file_text. Missing section or key, or an empty value: def.
int32_t read_int_from_text(std::string_view file_text, std::string_view section, std::string_view key,
                           int32_t def);

// A key line's value text (what follows its '='), read as a number by the rules above.
int32_t int_from_value_text(std::string_view value, int32_t def);

// The longest start of file_text that ends in a line break (in the file's encoding): what is
// left of a file read only up to a bound, without the line the bound cut through.
std::string_view whole_lines(std::string_view file_text);

// file_text with the entry written; file_text unchanged when the entry is refused. Never throws.
std::string write_string_to_text(std::string_view file_text, std::string_view section,
                                 std::string_view key, std::string_view value);

// False when the entry is refused.
bool is_writable_entry(std::string_view section, std::string_view key, std::string_view value);

// As write_string_to_text, but nothing when the entry is refused, so that a caller can tell a
// refusal from an entry that already holds the value. Throws std::bad_alloc when out of memory.
std::optional<std::string> edited_text(std::string_view file_text, std::string_view section,
                                       std::string_view key, std::string_view value);

}  // namespace tunnix::ini
