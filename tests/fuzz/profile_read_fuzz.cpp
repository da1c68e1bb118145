// The Linux profile reader on any bytes: the text reader, the reader of a real file and the
// documented rules (profile_model.h) must give the same number for any section and key.
//
// Input: one byte choosing the default, then "section\0key\0file bytes"; without the two NULs
// the section and key are the program's own and everything after the first byte is the file.

#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "profile_model.h"
#include "platform/posix/profile_file.h"
#include "settings/ini_text.h"

namespace {
constexpr int32_t kDefaults[] = {1, 0, -1, INT32_MIN, INT32_MAX, 12345};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tunnix;
    if (size == 0) return 0;
    const int32_t def = kDefaults[data[0] % std::size(kDefaults)];
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const fuzz::Split s = fuzz::split_two(in, "Screen Saver.Tunnix", "Size");

    const int32_t from_text = ini::read_int_from_text(s.rest, s.a, s.b, def);
    const int32_t expected = fuzz::read_int(s.rest, s.a, s.b, def);
    FUZZ_CHECK(from_text == expected, s.rest);

    const std::filesystem::path file = fuzz::scratch_dir() / "control.ini";
    fuzz::write_bytes(file, s.rest);
    FUZZ_CHECK(posix::profile::read_int(file, s.a, s.b, def) == expected, s.rest);
    return 0;
}
