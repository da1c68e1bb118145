#pragma once
// What the fuzz targets share: a private scratch folder (on tmpfs when there is one, so that
// the writer's fsync costs nothing), whole-file reads and writes, and a failure that stops the
// run with a message, so that libFuzzer and the replays both keep the input.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tunnix::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "  detail (%zu bytes): ", detail.size());
        for (unsigned char c : detail.substr(0, 400))
            std::fprintf(stderr, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02x", c);
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

#define FUZZ_CHECK(cond, detail) \
    do {                         \
        if (!(cond)) ::tunnix::fuzz::fail(#cond, detail); \
    } while (0)

// One folder per process, made on first use and removed at exit.
inline const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tunnix-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fail("mkdtemp");
        static std::filesystem::path made = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return made;
    }();
    return dir;
}

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) fail("cannot create a scratch file", file.string());
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) fail("short write");
    std::fclose(f);
}

inline std::string read_bytes(const std::filesystem::path& file) {
    std::string out;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Splits "a\0b\0rest" into a, b and rest; without two NULs, a and b are the defaults and the
// whole input is rest.
struct Split {
    std::string_view a, b, rest;
};

inline Split split_two(std::string_view in, std::string_view default_a, std::string_view default_b) {
    size_t first = in.find('\0');
    size_t second = first == in.npos ? in.npos : in.find('\0', first + 1);
    if (second == in.npos) return {default_a, default_b, in};
    return {in.substr(0, first), in.substr(first + 1, second - first - 1), in.substr(second + 1)};
}

}  // namespace tunnix::fuzz
