#pragma once
// What the Windows end-to-end tests share: deadlines, files, and the settings file's sections.

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace e2e {

// wine's first start in a fresh prefix copy takes seconds; an ending after input must not.
inline constexpr milliseconds kStartTimeout{90000};
inline constexpr milliseconds kEndTimeout{10000};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct IniSection {
    std::string name;
    std::vector<std::string> lines;  // without line ends; blank lines left out
};

inline std::vector<IniSection> parse_ini(const std::string& text) {
    std::vector<IniSection> sections;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
        } else {
            if (sections.empty()) sections.push_back({"", {}});
            sections.back().lines.push_back(line);
        }
    }
    return sections;
}

inline const IniSection* find_section(const std::vector<IniSection>& sections, const std::string& name) {
    for (const IniSection& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace e2e
