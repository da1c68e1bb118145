#pragma once
// Just enough of the PE/COFF format to check a built program: the headers, the imported DLLs and functions
// and the resource tree (with the version resource's tree). Every read is bounds-checked:
// a damaged file gives an error, never a read outside it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pe {

struct ResourceId {
    uint32_t id = 0;   // used when name is empty
    std::u16string name;
    bool operator==(uint32_t other) const { return name.empty() && id == other; }
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint32_t language = 0;
    std::span<const uint8_t> data;
};

struct Image {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t optional_magic = 0;
    uint16_t subsystem = 0;
    uint32_t time_date_stamp = 0;      // the COFF header's link time, seconds since 1970
    uint16_t dll_characteristics = 0;  // the optional header's ASLR, DEP, ... flags
    uint32_t relocations_size = 0;     // bytes of the base relocation table; 0: none
    std::vector<std::string> imported_dlls;
    std::vector<std::string> imported_functions;  // by name, from every DLL
    std::vector<Resource> resources;

    // The first resource of that type and numeric name, if any.
    const Resource* find(uint32_t type, uint32_t name) const;
};

// Parses the file's bytes, which must outlive the result. On failure returns nothing and
// says why in error.
std::optional<Image> parse(std::span<const uint8_t> file, std::string& error);

// A node of a version resource: key, value (a string, or the raw bytes of a binary value),
// and children.
struct VersionNode {
    std::u16string key;
    bool text = false;
    std::u16string text_value;
    std::vector<uint8_t> binary_value;
    std::vector<VersionNode> children;

    const VersionNode* child(std::u16string_view key) const;
};

std::optional<VersionNode> parse_version(std::span<const uint8_t> data, std::string& error);

// String resource `id` from the RT_STRING blocks of an image.
std::optional<std::u16string> string_resource(const Image& image, uint32_t id);

std::string narrow(std::u16string_view s);

}  // namespace pe
