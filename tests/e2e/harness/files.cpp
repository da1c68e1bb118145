/*
 * Test file helpers: a private temporary folder that removes itself, whole-file binary write and
 * read, and a count of a folder's entries.
 */
#include "files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "process.h"

namespace tunnix::e2e {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With TUNNIX_E2E_KEEP set, the tree stays for inspection.
    if (std::getenv("TUNNIX_E2E_KEEP")) return;
    // A test may have made a file immutable; lift that before removing the tree.
    run({"chattr", "-R", "-i", path_.string()}, base_env(), 20s);
    // Adding owner rights to every real folder lets remove_all list and empty folders a test made
    // read-only; errors are collected in ec, not thrown.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::optional<std::string> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // nullopt when the file cannot be opened; an empty file gives an empty string.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int entries_in(const fs::path& dir) {
    int n = 0;
    // Counts direct entries only, not recursively; a missing folder makes directory_iterator
    // throw.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

}  // namespace tunnix::e2e
