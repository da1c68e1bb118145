#pragma once
// Files and folders the tests make and read.

#include <filesystem>
#include <optional>
#include <string>

namespace tunnix::e2e {

// A private folder under the temp directory, removed with everything in it (folders a test
// made read-only and files it made immutable included).
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tunnix-e2e");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& file, const std::string& bytes);
// The file's bytes; nothing when there is no such file.
std::optional<std::string> read_file(const std::filesystem::path& file);
int entries_in(const std::filesystem::path& dir);

}  // namespace tunnix::e2e
