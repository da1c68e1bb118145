// Inspects the built Windows programs as files: the kind of executable, its exploit mitigations
// and link time, what they import, and the resources they carry (version, icon, frame sheet,
// screen-saver name, manifest).
// A missing build is a failure: the Windows presets must be built before these tests run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe_image.h"

namespace {

// The whole file's bytes; a missing or unreadable file gives an empty vector, which each caller
// turns into its own failure message.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASCII lowercase, for comparing DLL names without regard to case; the cast to unsigned char keeps
// tolower defined for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

struct Build {
    const char* name;
    const char* path;
    uint16_t machine;
    uint16_t optional_magic;
    bool high_entropy_aslr;   // only a 64-bit image has the address space for it
    const char* source_date;  // the build's generated/source_date_epoch
};

// Machine 0x014C goes with magic 0x10B for the 32-bit build, and 0x8664 with 0x20B for the 64-bit
// one.
const Build kBuilds[] = {
    {"win32", TUNNIX_WIN32_SCR, 0x014C, 0x10B, false, TUNNIX_WIN32_SOURCE_DATE},  // i386, PE32
    {"win64", TUNNIX_WIN64_SCR, 0x8664, 0x20B, true, TUNNIX_WIN64_SOURCE_DATE},   // x86-64, PE32+
};

// gtest prints a parameter through PrintTo; without it, a failing case would show the struct's raw
// bytes.
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

// Windows' standard resource type ids: icon, raw data, icon group, version and manifest.
constexpr uint32_t kRtIcon = 3, kRtRcdata = 10, kRtGroupIcon = 14, kRtVersion = 16,
                   kRtManifest = 24;

class PeFile : public testing::TestWithParam<Build> {
protected:
    // Parsing in SetUp makes every test of a build report the reason when the file is missing or
    // damaged; an ASSERT failure here keeps the test body from running.
    void SetUp() override {
        bytes_ = read_file(GetParam().path);
        ASSERT_FALSE(bytes_.empty()) << GetParam().path << " is missing or empty: build the " << GetParam().name
                                     << " preset first";
        std::string error;
        auto image = pe::parse(bytes_, error);
        ASSERT_TRUE(image) << GetParam().path << ": " << error;
        image_ = *image;
    }

    // Kept for the fixture's lifetime because image_'s resource data are spans into these bytes.
    std::vector<uint8_t> bytes_;
    pe::Image image_;
};

TEST_P(PeFile, IsAWindowsGuiProgramForItsMachine) {
    EXPECT_EQ(image_.machine, GetParam().machine);
    EXPECT_EQ(image_.optional_magic, GetParam().optional_magic);
    // Subsystem 2 is the Windows GUI subsystem; characteristics bit 0x0002 marks an executable
    // image and 0x2000 marks a DLL.
    EXPECT_EQ(image_.subsystem, 2) << "subsystem must be WINDOWS_GUI";
    EXPECT_TRUE(image_.characteristics & 0x0002) << "not marked executable";
    EXPECT_FALSE(image_.characteristics & 0x2000) << "marked as a DLL";
}

TEST_P(PeFile, KeepsAslrAndDep) {
    constexpr uint16_t kHighEntropyVa = 0x0020, kDynamicBase = 0x0040, kNxCompat = 0x0100;
    constexpr uint16_t kRelocsStripped = 0x0001;
    EXPECT_TRUE(image_.dll_characteristics & kDynamicBase) << "no ASLR (DYNAMIC_BASE)";
    EXPECT_TRUE(image_.dll_characteristics & kNxCompat) << "no DEP (NX_COMPAT)";
    // Without its relocations Windows cannot move the image, whatever the flag says.
    EXPECT_FALSE(image_.characteristics & kRelocsStripped) << "relocations stripped";
    // The size comes from data directory 5; zero means the image carries no relocations to apply.
    EXPECT_GT(image_.relocations_size, 0u) << "no base relocation table";
    if (GetParam().high_entropy_aslr) {
        EXPECT_TRUE(image_.dll_characteristics & kHighEntropyVa) << "no high-entropy ASLR (HIGH_ENTROPY_VA)";
    }
}

// The link time in the header is the source's date, so two builds of one commit are the same.
TEST_P(PeFile, LinkTimeIsTheSourceDate) {
    // The source-date file holds one decimal number of seconds, which is compared directly with
    // the header's 32-bit link time.
    std::ifstream in(GetParam().source_date);
    uint64_t source_date = 0;
    ASSERT_TRUE(in >> source_date) << "no source date in " << GetParam().source_date;
    EXPECT_EQ(image_.time_date_stamp, source_date)
        << "not the source date of its build (configured again since it was linked?)";
}

TEST_P(PeFile, ImportsOnlyWindowsOwnDlls) {
    const std::vector<std::string> allowed = {
        "kernel32.dll", "user32.dll", "gdi32.dll",    "comctl32.dll", "winmm.dll",    "advapi32.dll",
        "shell32.dll",  "ole32.dll",  "msvcrt.dll",   "ucrtbase.dll", "ntdll.dll",    "comdlg32.dll",
        "version.dll",  "uxtheme.dll", "shlwapi.dll", "oleaut32.dll", "imm32.dll",
    };
    ASSERT_FALSE(image_.imported_dlls.empty());
    for (const std::string& dll : image_.imported_dlls) {
        const std::string name = lower(dll);
        // The universal C runtime's API-set DLLs all begin with api-ms-win-crt-, so they are
        // accepted by prefix instead of being listed.
        const bool system = std::find(allowed.begin(), allowed.end(), name) != allowed.end() ||
                            name.rfind("api-ms-win-crt-", 0) == 0;
        EXPECT_TRUE(system) << "imports " << dll << ", which Windows does not ship";
    }
}

// A saver must never keep the machine awake or the display lit: Windows decides when to lock,
// blank and sleep: it imports none of the calls that hold the system or the display awake.
TEST_P(PeFile, HoldsNoPowerOrIdleRequest) {
    const std::vector<std::string> forbidden = {"SetThreadExecutionState", "PowerCreateRequest",
                                                "PowerSetRequest"};
    const std::vector<std::string>& imported = image_.imported_functions;
    // The reader sees real names: the pointer counter is one the saver must import.
    ASSERT_NE(std::find(imported.begin(), imported.end(), "ShowCursor"), imported.end());
    // Names are compared exactly as imported; imports by ordinal never reach this list.
    for (const std::string& fn : imported)
        EXPECT_EQ(std::find(forbidden.begin(), forbidden.end(), fn), forbidden.end()) << "imports " << fn;
}

TEST_P(PeFile, CarriesItsVersion) {
    const pe::Resource* res = image_.find(kRtVersion, 1);
    ASSERT_NE(res, nullptr) << "no version resource";
    std::string error;
    auto root = pe::parse_version(res->data, error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(pe::narrow(root->key), "VS_VERSION_INFO");

    // VS_FIXEDFILEINFO: signature, structure version, file version MS/LS, product version MS/LS.
    ASSERT_GE(root->binary_value.size(), 52u);
    // A little-endian 32-bit read from the fixed info; the size assertion above keeps every offset
    // used here inside it.
    auto u32 = [&](size_t at) {
        const auto& b = root->binary_value;
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    EXPECT_EQ(u32(0), 0xFEEF04BDu);
    // A version is two 32-bit words, high then low, each holding two 16-bit parts. 0x00000008 is
    // major 0 and minor 8, and a low word of 0 gives build 0 and revision 0.
    EXPECT_EQ(u32(8), 0x00000008u) << "file version must be 0.8";
    EXPECT_EQ(u32(12), 0x00000000u) << "file version must be 0.8.0.0";
    EXPECT_EQ(u32(16), 0x00000008u) << "product version must be 0.8";
    EXPECT_EQ(u32(20), 0x00000000u) << "product version must be 0.8.0.0";

    const pe::VersionNode* strings = root->child(u"StringFileInfo");
    ASSERT_NE(strings, nullptr);
    // The key is language 0409 (US English) followed by code page 04B0 (Unicode), in hex; both
    // letter cases of the key are tried.
    const pe::VersionNode* table = strings->child(u"040904B0");
    if (!table) table = strings->child(u"040904b0");
    ASSERT_NE(table, nullptr) << "no US English Unicode string table";
    struct Field {
        std::u16string key;
        std::string value;
    };
    const Field expected[] = {
        {u"InternalName", "tunnix"},   {u"OriginalFilename", "tunnix.scr"},
        {u"FileVersion", "0.08"},      {u"ProductVersion", "0.08"},
        {u"FileDescription", "Tunnix Screen Saver"}, {u"ProductName", "Tunnix"},
    };
    for (const Field& f : expected) {
        const pe::VersionNode* v = table->child(f.key);
        ASSERT_NE(v, nullptr) << "missing " << pe::narrow(f.key);
        EXPECT_EQ(pe::narrow(v->text_value), f.value) << pe::narrow(f.key);
    }
    // These two keys must exist and be non-empty, but their text is not pinned.
    for (std::u16string key : {u"CompanyName", u"LegalCopyright"}) {
        const pe::VersionNode* v = table->child(key);
        ASSERT_NE(v, nullptr) << "missing " << pe::narrow(key);
        EXPECT_FALSE(v->text_value.empty()) << pe::narrow(key);
    }
}

TEST_P(PeFile, FirstIconIsTheProgramIcon) {
    const std::vector<uint8_t> ico = read_file(TUNNIX_ICON);
    ASSERT_GE(ico.size(), 22u) << TUNNIX_ICON;
    // In the .ico file, a 6-byte header precedes the 16-byte image entries; the first entry's
    // image size is at 14 and its file offset at 18, both little-endian.
    const uint32_t image_size = ico[14] | ico[15] << 8 | ico[16] << 16 | uint32_t(ico[17]) << 24;
    const uint32_t image_offset = ico[18] | ico[19] << 8 | ico[20] << 16 | uint32_t(ico[21]) << 24;
    ASSERT_LE(uint64_t(image_offset) + image_size, ico.size());

    // Explorer shows the first icon group in resource order.
    const pe::Resource* group = nullptr;
    for (const pe::Resource& r : image_.resources)
        if (r.type == kRtGroupIcon) {
            group = &r;
            break;
        }
    ASSERT_NE(group, nullptr) << "no icon group";
    EXPECT_TRUE(group->name == 1u);
    const auto& g = group->data;
    // A group is a 6-byte header with the image count at 4, then one 14-byte entry per image:
    // width, height, colour count, then the bit count at entry offset 6 and the RT_ICON id at 12.
    ASSERT_EQ(g.size(), 6u + 14u) << "one icon image expected";
    EXPECT_EQ(g[4] | g[5] << 8, 1);
    EXPECT_EQ(g[6], 32) << "width";
    EXPECT_EQ(g[7], 32) << "height";
    EXPECT_EQ(g[8], 16) << "colours";
    EXPECT_EQ(g[12] | g[13] << 8, 4) << "bits per pixel";
    const uint16_t icon_id = uint16_t(g[18] | g[19] << 8);
    const pe::Resource* icon = image_.find(kRtIcon, icon_id);
    ASSERT_NE(icon, nullptr);
    // The icon resource must equal the first image's bytes in the .ico, in both content and
    // length.
    const std::vector<uint8_t> expected(ico.begin() + image_offset, ico.begin() + image_offset + image_size);
    EXPECT_TRUE(std::equal(icon->data.begin(), icon->data.end(), expected.begin(), expected.end()))
        << "the icon resource differs from " << TUNNIX_ICON;
}

TEST_P(PeFile, CarriesTheWholeFrameSheet) {
    const std::vector<uint8_t> sheet = read_file(TUNNIX_FRAME_SHEET);
    // The sheet file's exact size is pinned, so a changed asset fails here before the embedded
    // copy is compared.
    ASSERT_EQ(sheet.size(), 908278u) << TUNNIX_FRAME_SHEET;
    const pe::Resource* res = image_.find(kRtRcdata, 1);
    ASSERT_NE(res, nullptr) << "no frame sheet resource";
    ASSERT_EQ(res->data.size(), sheet.size());
    EXPECT_TRUE(std::equal(res->data.begin(), res->data.end(), sheet.begin())) << "the embedded sheet differs";
}

TEST_P(PeFile, StringOneNamesTheSaver) {
    // Id 1 is index 1 of RT_STRING block 1.
    auto s = pe::string_resource(image_, 1);
    ASSERT_TRUE(s) << "no string 1";
    EXPECT_EQ(pe::narrow(*s), "Tunnix");
}

TEST_P(PeFile, ManifestDeclaresDpiAwarenessAndCommonControls6) {
    const pe::Resource* res = image_.find(kRtManifest, 1);
    ASSERT_NE(res, nullptr) << "no application manifest";
    std::string xml(res->data.begin(), res->data.end());
    // All whitespace is removed so the checks hold whatever the manifest's layout; this is why the
    // attributes are run together in the last search.
    xml.erase(std::remove_if(xml.begin(), xml.end(), [](unsigned char c) { return std::isspace(c); }), xml.end());
    EXPECT_NE(xml.find(">true</dpiAware>"), std::string::npos) << "dpiAware true";
    EXPECT_NE(xml.find(">PerMonitorV2,PerMonitor</dpiAwareness>"), std::string::npos) << "dpiAwareness";
    EXPECT_NE(xml.find("name=\"Microsoft.Windows.Common-Controls\"version=\"6.0.0.0\""), std::string::npos)
        << "Common Controls 6 dependency";
}

// Each case takes the name field of its table row, win32 or win64.
INSTANTIATE_TEST_SUITE_P(Builds, PeFile, testing::ValuesIn(kBuilds),
                         [](const testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

// The reader must refuse damage rather than report a healthy-looking image.
TEST(PeReader, RefusesDamagedHeaders) {
    std::vector<uint8_t> file = read_file(TUNNIX_WIN64_SCR);
    ASSERT_GT(file.size(), 4096u) << TUNNIX_WIN64_SCR << " is missing: build the win64 preset first";
    // Only the low 16 bits of the PE header offset at 0x3C are read.
    const uint32_t pe_at = file[0x3C] | file[0x3D] << 8;
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        size_t keep;  // bytes kept; 0: all
    };
    // pe_at + 24 is the optional header's magic, after the 4-byte signature and the 20-byte COFF
    // header. The cut cases write 'M' at 0, which leaves the MZ byte as it was, so only the
    // truncation acts; pe_at + 30 ends inside the optional header.
    const Damage cases[] = {
        {"no MZ", 0, 'X', 0},
        {"no PE signature", pe_at, 'X', 0},
        {"unknown optional header", pe_at + 24, 0x55, 0},
        {"cut inside the headers", 0, 'M', pe_at + 30},
        {"cut before the resources", 0, 'M', file.size() / 3},
    };
    // Each case damages a fresh copy of the file and must yield both no image and a non-empty
    // reason.
    for (const Damage& d : cases) {
        std::vector<uint8_t> damaged = file;
        damaged[d.at] = d.value;
        if (d.keep) damaged.resize(d.keep);
        std::string error;
        EXPECT_FALSE(pe::parse(damaged, error)) << d.what;
        EXPECT_FALSE(error.empty()) << d.what;
    }
}

}  // namespace
