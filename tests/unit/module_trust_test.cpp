// What the program trusts enough to load as its own code: the folders a module may come from,
// who may have changed them, and whether the file's program headers fit the file.

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/elf_check.h"
#include "platform/posix/private_module.h"
#include "platform/posix/trusted_path.h"
#include "platform/posix/unique_fd.h"
#include "tests/unit/linux_services_fixture.h"

// __ehdr_start is the linker-defined symbol at this program's own ELF header. Elf copies its
// identification bytes and machine from there, so the synthetic module matches the running program
// unless a case changes it.
extern "C" __attribute__((visibility("hidden"))) const ElfW(Ehdr) __ehdr_start;

namespace tunnix {
namespace {

namespace fs = std::filesystem;
using posix::elf_unloadable_reason;
using posix::untrusted_folder_reason;
using test::ScratchDir;

constexpr uid_t kUser = 65534;     // the user the walk is for (nobody)
constexpr uid_t kStranger = 12345; // anyone else

// Throws if either call fails, so no case runs on folders with the wrong owner or mode. The mode
// is set after chown so it stands as given, sticky bit included.
void make_folder(const fs::path& dir, uid_t owner, mode_t mode) {
    fs::create_directory(dir);
    if (::chown(dir.c_str(), owner, owner) != 0 || ::chmod(dir.c_str(), mode) != 0)
        throw std::runtime_error("cannot set up " + dir.string());
}

// Each case builds folders under a folder of root's (mode 0755) and names the module's folder;
// the walk is for the user kUser. Empty `refused`: trusted; else the folder named and why.
TEST(ModuleTrust, TheFolderAndEveryFolderAboveItUpToRootsAreTheUsersOrRootsAlone) {
    // chown to kUser and kStranger needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& base)> build;
        // Joined to the scratch folder before comparing, so the expected result is "<scratch>/tmp:
        // a folder that others may write to". Empty means the folder is trusted.
        const char* refused;  // the folder refused, relative to base, and why
    } cases[] = {
        {"the user's folders under root's", [](const fs::path& b) {
             make_folder(b / "home", kUser, 0755);
             make_folder(b / "home/lib", kUser, 0700);
             return b / "home/lib";
         }, ""},
        {"the user's folder in a world-writable sticky folder (1777)", [](const fs::path& b) {
             // Root's folder but world-writable with the sticky bit: still refused, and the walk
             // names tmp, not the user's lib beneath it.
             make_folder(b / "tmp", 0, 01777);
             make_folder(b / "tmp/lib", kUser, 0755);
             return b / "tmp/lib";
         }, "tmp: a folder that others may write to"},
        {"a folder of the user's that anyone may write to, above the module's", [](const fs::path& b) {
             // Owned by the user but 0777: ownership alone does not make a folder trusted.
             make_folder(b / "open", kUser, 0777);
             make_folder(b / "open/lib", kUser, 0755);
             return b / "open/lib";
         }, "open: a folder that others may write to"},
        {"a folder the group may write to", [](const fs::path& b) {
             // 0775 lets the group write, which counts as others writing.
             make_folder(b / "shared", kUser, 0775);
             return b / "shared";
         }, "shared: a folder that others may write to"},
        {"another user's folder", [](const fs::path& b) {
             // The module's own folder is the user's, but the stranger's folder above it is
             // refused.
             make_folder(b / "theirs", kStranger, 0755);
             make_folder(b / "theirs/lib", kUser, 0755);
             return b / "theirs/lib";
         }, "theirs: a folder that another user owns"},
        {"a symlink of the user's into a shared folder: where it leads counts", [](const fs::path& b) {
             make_folder(b / "tmp", 0, 01777);
             make_folder(b / "tmp/lib", kUser, 0755);
             make_folder(b / "home", kUser, 0755);
             // home/lib is a link into tmp/lib. The refusal names tmp, so the walk checks where
             // the link leads, not the folder that holds it.
             fs::create_directory_symlink(b / "tmp/lib", b / "home/lib");
             return b / "home/lib";
         }, "tmp: a folder that others may write to"},
        {"the walk ends at the first folder of root's", [](const fs::path& b) {
             // open is root's and 0777, but usr below it is root's 0755, where the walk ends, so
             // open is never examined.
             make_folder(b / "open", 0, 0777);
             make_folder(b / "open/usr", 0, 0755);
             make_folder(b / "open/usr/lib", kUser, 0755);
             return b / "open/usr/lib";
         }, ""},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        // As root the scratch folder is root's; 0755 keeps the base from being refused as writable
        // by others.
        ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
        const fs::path folder = c.build(scratch.path());
        const std::string why = untrusted_folder_reason(folder, kUser);
        if (std::string(c.refused).empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_EQ(why, (scratch.path() / c.refused).string()) << c.name;
        }
    }
}

TEST(ModuleTrust, AFolderThatIsNotThereIsNotTrusted) {
    ScratchDir scratch;
    // A folder that does not exist gets a reason, even for the effective user.
    EXPECT_NE(untrusted_folder_reason(scratch / "missing", ::geteuid()), "");
}

// A small shared object of this program's own kind: its header, two program headers (a loaded
// segment over the whole file, the dynamic section inside it), 0x200 bytes in all.
struct Elf {
    // Value-initialised, so every offset, address and flag the constructor leaves alone is zero,
    // including the load segment's offset.
    ElfW(Ehdr) header{};
    ElfW(Phdr) load{};
    ElfW(Phdr) dynamic{};
    size_t size = 0x200;

    // The program headers start right after the header. The load segment covers bytes 0 to 0x200,
    // and the dynamic segment, 0x40 bytes at 0x100, lies inside it.
    Elf() {
        std::memcpy(header.e_ident, __ehdr_start.e_ident, EI_NIDENT);
        header.e_type = ET_DYN;
        header.e_machine = __ehdr_start.e_machine;
        header.e_version = EV_CURRENT;
        header.e_ehsize = sizeof header;
        header.e_phoff = sizeof header;
        header.e_phentsize = sizeof(ElfW(Phdr));
        header.e_phnum = 2;
        load.p_type = PT_LOAD;
        load.p_filesz = load.p_memsz = 0x200;
        dynamic.p_type = PT_DYNAMIC;
        dynamic.p_offset = 0x100;
        dynamic.p_filesz = dynamic.p_memsz = 0x40;
    }
    std::string bytes() const {
        // The buffer first gets room for the header and both program headers, on a 64-bit build 64
        // + 2 × 56 = 176 bytes, so the copies stay in bounds when size is smaller. The resize then
        // cuts it to size, down to 0 for "empty".
        std::string out(std::max(size, sizeof header + 2 * sizeof load), '\0');
        std::memcpy(out.data(), &header, sizeof header);
        std::memcpy(out.data() + sizeof header, &load, sizeof load);
        std::memcpy(out.data() + sizeof header + sizeof load, &dynamic, sizeof dynamic);
        out.resize(size);
        return out;
    }
};

// Each call rewrites module.so and checks it through a fresh read-only descriptor, passing the
// size from fstat. UniqueFd closes the descriptor on return.
std::string reason_for(const ScratchDir& scratch, const std::string& bytes) {
    const fs::path file = scratch / "module.so";
    test::write_bytes(file, bytes);
    posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) throw std::runtime_error("cannot read back " + file.string());
    return elf_unloadable_reason(fd.get(), uint64_t(st.st_size));
}

// Cases of note: program headers of the wrong entry size give "no program headers". A load offset
// near 2^64 plus 0x200 bytes must count as past the end, not wrap. A dynamic segment ending at
// 0x230 of 0x200 reports "a segment" without "loaded". The XORs swap 32 and 64 bits and the two
// byte orders, and the machine swap always gives a machine other than the running one.
TEST(ModuleTrust, AModuleIsLoadedOnlyWhenItsProgramHeadersFitTheFileAndTheMachine) {
    struct Case {
        const char* name;
        std::function<void(Elf&)> change;
        const char* why;  // empty: loadable
    } cases[] = {
        {"whole", [](Elf&) {}, ""},
        {"cut one byte short", [](Elf& e) { e.size = 0x1ff; }, "cut short: a loaded segment reaches past the end of the file"},
        {"cut inside the program headers", [](Elf& e) { e.size = sizeof(ElfW(Ehdr)) + 10; }, "program headers past the end of the file"},
        {"empty", [](Elf& e) { e.size = 0; }, "too short for an ELF header"},
        {"not ELF", [](Elf& e) { e.header.e_ident[EI_MAG3] = 'G'; }, "not an ELF file"},
        {"the other word size", [](Elf& e) { e.header.e_ident[EI_CLASS] ^= (ELFCLASS32 ^ ELFCLASS64); }, "built for another word size"},
        {"the other byte order", [](Elf& e) { e.header.e_ident[EI_DATA] ^= (ELFDATA2LSB ^ ELFDATA2MSB); }, "built for another byte order"},
        {"another machine", [](Elf& e) { e.header.e_machine = e.header.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64; }, "built for another machine"},
        {"a program, not a shared object", [](Elf& e) { e.header.e_type = ET_EXEC; }, "not a shared object"},
        {"program headers of another size", [](Elf& e) { e.header.e_phentsize = 32; }, "no program headers"},
        {"more program headers than the file holds", [](Elf& e) { e.header.e_phnum = 0xffff; }, "program headers past the end of the file"},
        {"a segment whose end wraps around", [](Elf& e) { e.load.p_offset = ~uint64_t(0) - 0x10; }, "cut short: a loaded segment reaches past the end of the file"},
        {"a dynamic section past the end", [](Elf& e) { e.dynamic.p_offset = 0x1f0; }, "cut short: a segment reaches past the end of the file"},
        {"nothing to load", [](Elf& e) { e.load.p_type = PT_NOTE; }, "no loaded segment"},
    };
    // One scratch folder serves every case, since reason_for overwrites the same file each time.
    ScratchDir scratch;
    for (const Case& c : cases) {
        Elf elf;
        c.change(elf);
        EXPECT_EQ(reason_for(scratch, elf.bytes()), c.why) << c.name;
    }
}

TEST(ModuleTrust, TheBuiltModulesPassAndACopyCutShortDoesNot) {
    ScratchDir scratch;
    for (const char* module : {TUNNIX_QT_MODULE_FILE, TUNNIX_MUSIC_MODULE_FILE}) {
        const std::string bytes = test::read_bytes(module);
        // Over 100000 bytes, so the 50000-byte prefix keeps the headers but loses data a loaded
        // segment covers.
        ASSERT_GT(bytes.size(), 100000u) << module;
        EXPECT_EQ(reason_for(scratch, bytes), "") << module;
        EXPECT_EQ(reason_for(scratch, bytes.substr(0, 50000)), "cut short: a loaded segment reaches past the end of the file")
            << module;
    }
}

TEST(ModuleTrust, ModulesComeOnlyFromTheFoldersTheBuildFixed) {
    const fs::path installed = TUNNIX_PRIVATE_MODULE_DIR;
    ScratchDir build_tree;
    // An empty CMakeCache.txt beside the program is enough for it to count as a build tree: only
    // that folder is searched.
    test::write_bytes(build_tree / "CMakeCache.txt", "");
    struct Case {
        fs::path program;
        std::vector<fs::path> folders;
    } cases[] = {
        {"/usr/bin/tunnix", {installed}},
        {"/usr/libexec/xscreensaver/tunnix", {installed}},
        {"/opt/tunnix/bin/tunnix", {fs::path("/opt/tunnix") / TUNNIX_PRIVATE_MODULE_SUBDIR, installed}},
        // A copy anywhere else looks beside itself no more.
        {"/tmp/tunnix", {installed}},
        {build_tree / "tunnix", {build_tree.path()}},
    };
    // The lists must match in order: /opt/tunnix/bin gives its prefix's module folder first, then
    // the installed one, and /tmp gives only the installed folder.
    for (const Case& c : cases) EXPECT_EQ(posix::private_module_folders(c.program), c.folders) << c.program;
}

}  // namespace
}  // namespace tunnix
