/*
 * Reads a candidate module's ELF header and program header table with pread. It compares them with
 * this program's own header, found through __ehdr_start. It returns the first reason that fails as
 * text, or an empty string. The checks run in a fixed order, each relying on the ones before it:
 * size, magic, class, byte order, version, machine, type, then the table's bounds and each
 * segment's file range.
 */
#include "platform/posix/elf_check.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// The linker's name for the ELF header of the object it links: this program's own, the
// reference a module must match.
extern "C" __attribute__((visibility("hidden"))) const ElfW(Ehdr) __ehdr_start;

namespace tunnix::posix {

namespace {

// pread leaves the file position alone and may return fewer bytes, so the loop goes on from where
// it stopped; 0 (end of file) or an error fails.
bool read_exactly(int fd, void* buffer, size_t size, uint64_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, off_t(offset));
        if (got <= 0) return false;
        bytes += got;
        size -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// offset + length within size, without overflow.
bool inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

std::string elf_unloadable_reason(int fd, uint64_t size) {
    const ElfW(Ehdr)& self = __ehdr_start;
    ElfW(Ehdr) header;
    if (size < sizeof header || !read_exactly(fd, &header, sizeof header, 0)) return "too short for an ELF header";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    // Class and byte order are compared before any field wider than a byte is trusted to have this
    // program's layout.
    if (header.e_ident[EI_CLASS] != self.e_ident[EI_CLASS]) return "built for another word size";
    if (header.e_ident[EI_DATA] != self.e_ident[EI_DATA]) return "built for another byte order";
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT) return "an unknown ELF version";
    if (header.e_machine != self.e_machine) return "built for another machine";
    if (header.e_type != ET_DYN) return "not a shared object";
    // The entry size must match ElfW(Phdr) so that the table can be read straight into a vector of
    // them.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0) return "no program headers";
    // e_phnum fits in 16 bits, so this product cannot overflow 64 bits.
    const uint64_t table = uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    if (!inside(header.e_phoff, table, size)) return "program headers past the end of the file";
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!read_exactly(fd, segments.data(), table, header.e_phoff)) return "program headers cannot be read";
    bool loads = false;
    for (const ElfW(Phdr)& s : segments) {
        // Every segment is checked, not only loaded ones, by its file size: with a size of 1000,
        // p_offset 900 and p_filesz 200 reach past the end and fail.
        if (!inside(s.p_offset, s.p_filesz, size)) {
            return s.p_type == PT_LOAD ? "cut short: a loaded segment reaches past the end of the file"
                                       : "cut short: a segment reaches past the end of the file";
        }
        loads = loads || s.p_type == PT_LOAD;
    }
    return loads ? std::string() : "no loaded segment";
}

}  // namespace tunnix::posix
