#pragma once
// The settings file's sections as the tests compare them.

#include <string>
#include <vector>

namespace tunnix::e2e {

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

// The system's profile code may drop the blank the program writes after "=" (wine does, and
// rewrites every section that way); real Windows versions differ. Compared without it.
inline std::string without_value_blank(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 >= line.size() || line[eq + 1] != ' ') return line;
    return line.substr(0, eq + 1) + line.substr(eq + 2);
}

inline std::vector<std::string> without_value_blanks(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(without_value_blank(l));
    return out;
}

}  // namespace tunnix::e2e
