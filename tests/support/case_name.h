#pragma once
// Names for the cases of a table, as gtest and ctest list them. Without a name a case is its
// index, and ctest's list shows the parameter's raw bytes in its place.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace tunnix::case_names {

// Free text as a name: letters and digits kept, every other run of characters one '_'.
inline std::string from_text(std::string_view text) {
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    return name.empty() ? "Empty" : name;
}

// A word and a number, "Size" and -2 giving "SizeMinus2". The word comes first: ctest would
// take a name of digits alone for an index and print the parameter's bytes instead.
inline std::string from_number(std::string_view word, int64_t number) {
    const uint64_t magnitude = number < 0 ? uint64_t(0) - uint64_t(number) : uint64_t(number);
    return std::string(word) + (number < 0 ? "Minus" : "") + std::to_string(magnitude);
}

// The generator for a table whose rows carry their own name.
struct ByName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return from_text(info.param.name);
    }
};

}  // namespace tunnix::case_names
