/*
 * Reads a PE/COFF file from a byte span into an Image. parse checks the MZ and PE headers, takes
 * the COFF and optional header fields, and builds a Layout from the section table. read_imports
 * and a ResourceWalk then fill in the import lists and the resource list. Layout::offset is the
 * only way RVAs become file offsets, and every byte comes through Reader: a read outside the span
 * yields 0, and has() guards each structure before it is used. Resource data are spans into the
 * caller's bytes. parse_version and string_resource decode the payload of a version or RT_STRING
 * resource found in that list.
 */
#include "pe_image.h"

namespace pe {

namespace {

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : b_(bytes) {}
    // True when n bytes starting at at lie inside the span; written as n <= size - at, after at <=
    // size is known, so that a huge at plus n cannot wrap around.
    bool has(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    // Little-endian reads; a read that would leave the span yields 0 rather than failing, so
    // callers check has() wherever a 0 would be mistaken for data.
    uint16_t u16(uint64_t at) const { return has(at, 2) ? uint16_t(b_[at] | b_[at + 1] << 8) : 0; }
    uint32_t u32(uint64_t at) const { return has(at, 4) ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : 0; }
    std::span<const uint8_t> bytes() const { return b_; }

private:
    std::span<const uint8_t> b_;
};

// One section-table row: where the section sits in memory (virtual address and size) and where its
// raw bytes sit in the file.
struct Section {
    uint32_t virtual_address, virtual_size, raw_size, raw_offset;
};

struct Layout {
    Reader r;
    std::vector<Section> sections;

    // File offset of an RVA range, if it lies in one section's raw data.
    std::optional<uint64_t> offset(uint32_t rva, uint32_t size) const {
        // The first section whose start is at or below rva and whose raw data hold the whole range
        // wins. For example, a section at RVA 0x1000 with raw data at file offset 0x400 maps rva
        // 0x1010 to 0x410. A range in the part beyond raw_size maps nowhere.
        for (const Section& s : sections) {
            const uint64_t start = s.virtual_address;
            if (rva < start) continue;
            const uint64_t within = rva - start;
            if (within + size > s.raw_size) continue;
            const uint64_t at = s.raw_offset + within;
            // Raw offset and raw size are numbers taken from the file, so the mapped range is
            // checked against the span as well.
            if (!r.has(at, size)) return std::nullopt;
            return at;
        }
        return std::nullopt;
    }
};

// Records why parsing stopped and returns false, so a caller can fail in one line; parse pairs it
// with the comma operator to return nullopt.
bool fail(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

// Walks the import directory's 20-byte descriptors, one per DLL, and appends the DLL's name and
// its by-name imports to image; wide selects the 8-byte entries of PE32+. An absent directory (rva
// or size 0) counts as success and adds nothing.
bool read_imports(const Layout& l, uint32_t rva, uint32_t size, bool wide, Image& image, std::string& error) {
    if (rva == 0 || size == 0) return true;
    for (uint32_t i = 0;; ++i) {
        auto at = l.offset(rva + i * 20, 20);
        if (!at) return fail(error, "import descriptor outside the file");
        const uint32_t name_rva = l.r.u32(*at + 12);
        // An all-zero descriptor ends the table; only the lookup-table, name and address-table
        // fields (offsets 0, 12 and 16) are tested.
        if (name_rva == 0 && l.r.u32(*at) == 0 && l.r.u32(*at + 16) == 0) return true;
        auto name_at = l.offset(name_rva, 1);
        if (!name_at) return fail(error, "import name outside the file");
        std::string name;
        // The name is copied up to its NUL, the end of the file or 256 characters, whichever comes
        // first.
        for (uint64_t p = *name_at; l.r.has(p, 1) && l.r.bytes()[p] != 0 && name.size() < 256; ++p)
            name.push_back(char(l.r.bytes()[p]));
        image.imported_dlls.push_back(name);
        // The functions taken from it by name: the lookup table (the address table where a
        // linker left no lookup table), one entry a function, ordinals skipped.
        const uint32_t lookup_rva = l.r.u32(*at) ? l.r.u32(*at) : l.r.u32(*at + 16);
        const uint32_t entry = wide ? 8 : 4;
        for (uint32_t k = 0;; ++k) {
            auto e = l.offset(lookup_rva + k * entry, entry);
            if (!e) return fail(error, "import lookup table outside the file");
            // A PE32+ entry is read as two 32-bit halves; the ordinal flag is the top bit of the
            // whole entry, so it sits in high there and in low for PE32.
            const uint32_t low = l.r.u32(*e);
            const uint32_t high = wide ? l.r.u32(*e + 4) : 0;
            if (low == 0 && high == 0) break;
            const bool by_ordinal = wide ? (high & 0x80000000u) != 0 : (low & 0x80000000u) != 0;
            if (!by_ordinal) {
                // A name entry holds the RVA of a hint/name record: a 2-byte hint, then the
                // NUL-terminated name, hence the + 2.
                auto fn_at = l.offset(low + 2, 1);
                if (!fn_at) return fail(error, "imported function's name outside the file");
                std::string fn;
                for (uint64_t p = *fn_at; l.r.has(p, 1) && l.r.bytes()[p] != 0 && fn.size() < 256; ++p)
                    fn.push_back(char(l.r.bytes()[p]));
                image.imported_functions.push_back(fn);
            }
            // Caps on the entries per DLL, and below on the DLLs, so a table without its
            // terminator ends in an error instead of reading on.
            if (k > 100000) return fail(error, "import lookup table without end");
        }
        if (i > 1000) return fail(error, "import table without end");
    }
}

// Walks the three-level resource tree (type, name, language) depth first and appends one Resource
// per leaf. Offsets inside the tree are relative to base, and each is checked against size, the
// directory's length from the data directory.
struct ResourceWalk {
    const Layout& l;
    uint64_t base;  // file offset of the resource directory
    uint64_t size;
    Image& image;
    std::string& error;

    // A named entry points at a length-prefixed UTF-16 string (a count of 16-bit units, with no
    // NUL); both the count and the characters must fit in the directory.
    std::optional<std::u16string> name_at(uint32_t offset) {
        const uint64_t at = base + offset;
        if (offset + 2ull > size) return std::nullopt;
        const uint16_t n = l.r.u16(at);
        if (offset + 2ull + 2ull * n > size) return std::nullopt;
        std::u16string s;
        for (uint16_t i = 0; i < n; ++i) s.push_back(char16_t(l.r.u16(at + 2 + 2ull * i)));
        return s;
    }

    // type and name carry the ids chosen above: both are empty at depth 0, type is set at depth 1,
    // and both are set at depth 2.
    bool directory(uint32_t offset, int depth, ResourceId type, ResourceId name) {
        if (depth > 2) return fail(error, "resource tree deeper than type/name/language");
        if (offset + 16ull > size) return fail(error, "resource directory outside its section");
        const uint64_t at = base + offset;
        // A directory table is 16 bytes, and its last two 16-bit fields count the named and the
        // numbered entries; the 8-byte entries follow it.
        const uint32_t count = uint32_t(l.r.u16(at + 12)) + l.r.u16(at + 14);
        if (offset + 16ull + 8ull * count > size) return fail(error, "resource entries outside their section");
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t e = at + 16 + 8ull * i;
            const uint32_t raw_name = l.r.u32(e);
            const uint32_t target = l.r.u32(e + 4);
            ResourceId id;
            // A set top bit means a named entry, whose lower 31 bits are the name string's offset;
            // otherwise the whole value is the numeric id.
            if (raw_name & 0x80000000u) {
                auto s = name_at(raw_name & 0x7FFFFFFFu);
                if (!s) return fail(error, "resource name outside its section");
                id.name = *s;
            } else {
                id.id = raw_name;
            }
            // In the target, a set top bit marks a subdirectory and a clear one a data entry.
            // Above the language level only subdirectories are accepted, and at that level only
            // data entries.
            const bool sub = (target & 0x80000000u) != 0;
            const uint32_t to = target & 0x7FFFFFFFu;
            if (depth < 2) {
                if (!sub) return fail(error, "resource leaf above the language level");
                // Going down, this entry's id becomes the type (from depth 0) or the name (from
                // depth 1); the other one passes through unchanged.
                if (!directory(to, depth + 1, depth == 0 ? id : type, depth == 1 ? id : name)) return false;
                continue;
            }
            if (sub) return fail(error, "resource directory below the language level");
            if (to + 16ull > size) return fail(error, "resource data entry outside its section");
            // A data entry gives an RVA and a size. Unlike the tree's own offsets, this RVA goes
            // through Layout::offset, because the data may lie anywhere in the image. The leaf's
            // numeric id becomes the language.
            const uint32_t data_rva = l.r.u32(base + to);
            const uint32_t data_size = l.r.u32(base + to + 4);
            auto data_at = l.offset(data_rva, data_size);
            if (!data_at) return fail(error, "resource data outside the file");
            image.resources.push_back(Resource{type, name, id.id, l.r.bytes().subspan(*data_at, data_size)});
        }
        return true;
    }
};

}  // namespace

// A linear search in tree order; named resources never match, because ResourceId's == needs an
// empty name.
const Resource* Image::find(uint32_t type, uint32_t name) const {
    for (const Resource& r : resources)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

std::optional<Image> parse(std::span<const uint8_t> file, std::string& error) {
    Reader r(file);
    // The MZ header's 4-byte field at 0x3C gives the file offset of the PE signature, which the
    // 20-byte COFF header follows.
    if (!r.has(0, 64) || file[0] != 'M' || file[1] != 'Z') return fail(error, "no MZ header"), std::nullopt;
    const uint32_t pe_at = r.u32(0x3C);
    if (!r.has(pe_at, 24) || r.u32(pe_at) != 0x00004550u) return fail(error, "no PE signature"), std::nullopt;
    Image image;
    const uint64_t coff = pe_at + 4;
    image.machine = r.u16(coff);
    image.time_date_stamp = r.u32(coff + 4);
    const uint16_t section_count = r.u16(coff + 2);
    const uint16_t optional_size = r.u16(coff + 16);
    image.characteristics = r.u16(coff + 18);
    const uint64_t opt = coff + 20;
    if (!r.has(opt, optional_size) || optional_size < 96)
        return fail(error, "optional header truncated"), std::nullopt;
    image.optional_magic = r.u16(opt);
    uint64_t directories;
    // The data directories begin at offset 96 of a PE32 optional header and at 112 of a PE32+ one;
    // their count is the 4 bytes just before them.
    if (image.optional_magic == 0x10B)
        directories = 96;
    else if (image.optional_magic == 0x20B)
        directories = 112;
    else
        return fail(error, "unknown optional header magic"), std::nullopt;
    image.subsystem = r.u16(opt + 68);
    image.dll_characteristics = r.u16(opt + 70);
    // At least three directories are required, since the import (index 1) and resource (index 2)
    // entries are read below; each directory is 8 bytes, RVA then size.
    const uint32_t directory_count = r.u32(opt + directories - 4);
    if (directory_count < 3 || directories + 8ull * directory_count > optional_size)
        return fail(error, "data directories truncated"), std::nullopt;
    // Index 5 is the base relocation table, and only its size is kept. For example, a count of 16
    // passes > 5, and the size is read at directories + 44.
    if (directory_count > 5) image.relocations_size = r.u32(opt + directories + 5 * 8 + 4);

    Layout l{r, {}};
    // Section headers follow the optional header, 40 bytes each: virtual size at 8, virtual
    // address at 12, raw size at 16 and raw offset at 20.
    const uint64_t sections = opt + optional_size;
    if (!r.has(sections, 40ull * section_count)) return fail(error, "section table truncated"), std::nullopt;
    for (uint16_t i = 0; i < section_count; ++i) {
        const uint64_t s = sections + 40ull * i;
        l.sections.push_back({r.u32(s + 12), r.u32(s + 8), r.u32(s + 16), r.u32(s + 20)});
    }

    if (!read_imports(l, r.u32(opt + directories + 8), r.u32(opt + directories + 12), image.optional_magic == 0x20B,
                      image, error))
        return std::nullopt;

    const uint32_t res_rva = r.u32(opt + directories + 16);
    const uint32_t res_size = r.u32(opt + directories + 20);
    // The whole resource directory must map into one section's raw data before the walk starts at
    // its root.
    if (res_rva != 0 && res_size != 0) {
        auto base = l.offset(res_rva, res_size);
        if (!base) return fail(error, "resource section outside the file"), std::nullopt;
        ResourceWalk walk{l, *base, res_size, image, error};
        if (!walk.directory(0, 0, {}, {})) return std::nullopt;
    }
    return image;
}

const VersionNode* VersionNode::child(std::u16string_view k) const {
    for (const VersionNode& c : children)
        if (c.key == k) return &c;
    return nullptr;
}

namespace {

// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
uint64_t align4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

// Reads one version node bounded by end, the parent's end. Its layout is: 16-bit length, value
// length and type (1 is text), a NUL-terminated UTF-16 key, padding to 4 bytes, the value,
// padding, then children until the length is used up.
bool version_node(const Reader& r, uint64_t at, uint64_t end, VersionNode& node, std::string& error, int depth) {
    if (depth > 8) return fail(error, "version tree too deep");
    if (!r.has(at, 6) || at + 6 > end) return fail(error, "version node truncated");
    const uint16_t length = r.u16(at);
    const uint16_t value_length = r.u16(at + 2);
    node.text = r.u16(at + 4) == 1;
    // The declared length must cover the 6-byte header and stay inside the parent, so the children
    // cannot reach past it.
    const uint64_t node_end = at + length;
    if (length < 6 || node_end > end) return fail(error, "version node length out of range");
    uint64_t p = at + 6;
    for (;;) {
        if (p + 2 > node_end) return fail(error, "version key without end");
        const char16_t c = char16_t(r.u16(p));
        p += 2;
        if (c == 0) break;
        node.key.push_back(c);
    }
    p = align4(p);
    if (value_length > 0) {
        if (node.text) {
            // The length counts characters; stop at the terminating NUL.
            for (uint16_t i = 0; i < value_length && p + 2 <= node_end; ++i, p += 2) {
                const char16_t c = char16_t(r.u16(p));
                if (c == 0) {
                    // Skips to the end of the declared characters. For example, value_length 7
                    // with the NUL at i = 5 adds 4 bytes and lands exactly 14 bytes past the
                    // value's start.
                    p += 2ull * (value_length - i);
                    break;
                }
                node.text_value.push_back(c);
            }
        } else {
            if (p + value_length > node_end) return fail(error, "version value outside its node");
            // A binary value's length counts bytes, where a text value's counts characters.
            node.binary_value.assign(r.bytes().begin() + p, r.bytes().begin() + p + value_length);
            p += value_length;
        }
    }
    p = align4(p);
    // Children follow for as long as a 6-byte header fits; each child's length is read again to
    // step past it, and the position is aligned to 4.
    while (p + 6 <= node_end) {
        VersionNode child;
        if (!version_node(r, p, node_end, child, error, depth + 1)) return false;
        const uint16_t child_length = r.u16(p);
        node.children.push_back(std::move(child));
        p = align4(p + child_length);
    }
    return true;
}

}  // namespace

std::optional<VersionNode> parse_version(std::span<const uint8_t> data, std::string& error) {
    VersionNode root;
    if (!version_node(Reader(data), 0, data.size(), root, error, 0)) return std::nullopt;
    return root;
}

std::optional<std::u16string> string_resource(const Image& image, uint32_t id) {
    // RT_STRING blocks hold 16 strings each: block id / 16 + 1 holds id, at index id % 16. For
    // example, id 35 is index 3 of block 3.
    const Resource* block = image.find(6, id / 16 + 1);
    if (!block) return std::nullopt;
    Reader r(block->data);
    uint64_t p = 0;
    // Each slot is a 16-bit character count followed by that many UTF-16 units, with no NUL; an
    // empty slot has count 0. The slots before the wanted one are stepped over by their counts.
    for (uint32_t i = 0; i < 16; ++i) {
        if (!r.has(p, 2)) return std::nullopt;
        const uint16_t n = r.u16(p);
        p += 2;
        if (!r.has(p, 2ull * n)) return std::nullopt;
        if (i == id % 16) {
            std::u16string s;
            for (uint16_t k = 0; k < n; ++k) s.push_back(char16_t(r.u16(p + 2ull * k)));
            return s;
        }
        p += 2ull * n;
    }
    return std::nullopt;
}

std::string narrow(std::u16string_view s) {
    std::string out;
    // Anything outside ASCII becomes '?', so the result serves comparisons with ASCII text and
    // failure messages.
    for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

}  // namespace pe
