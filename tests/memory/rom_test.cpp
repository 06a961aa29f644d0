// Loading the ROM image from its file and the patches written over it. The
// patched bytes are compared with the same patches assembled from 68000
// source (rom_patch_image.S), so a mistyped byte shows up as a mismatch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/image_open.h"
#include "memory/memory.h"
#include "memory/memory_fixture.h"
#include "platform/options.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> file_pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = uint8_t(i * 13 + 7 + (i >> 11));
    return v;
}

std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class Rom : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "kestrova-rom-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        reset_options();
    }

    // One address space per process: init_memory allocates new buffers on
    // every call.
    static void SetUpTestSuite() { init_memory_once_without_rom(); }

    void TearDown() override {
        reset_options();
        fs::remove_all(dir);
    }

    std::string use_rom_file(const std::string &name) {
        const std::string path = dir + "/" + name;
        std::snprintf(rom_path, sizeof rom_path, "%s", path.c_str());
        return path;
    }

    // load_rom on the file at rom_path, opened as the start-up opens it.
    static bool load_rom_path() {
        FILE *f = image_fopen(rom_path, "rb");
        const bool ok = load_rom(f);
        if (f) image_fclose(f);
        return ok;
    }

    // load_rom's result and what it wrote to standard error.
    static std::pair<bool, std::string> load() {
        testing::internal::CaptureStderr();
        const bool ok = load_rom_path();
        return {ok, testing::internal::GetCapturedStderr()};
    }

    static bool rom_holds(const std::vector<uint8_t> &bytes) {
        return std::equal(mac_rom, mac_rom + rom_size, bytes.begin());
    }
};

TEST_F(Rom, LoadsTheFirst512KBOfAFileThatHasThem) {
    const struct {
        size_t size;
        bool loads;
        const char *message;
    } cases[] = {
        {0x80000, true, ""},
        {0x80000 - 1, false, "Error while reading ROM.\n"},
        {0, false, "Error while reading ROM.\n"},
        {0x80000 + 0x10000, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const auto bytes = file_pattern(c.size);
        write_bytes(use_rom_file("ClassicROM"), bytes);
        std::fill(mac_rom, mac_rom + rom_size, 0xEE);
        const auto [ok, message] = load();
        EXPECT_EQ(ok, c.loads);
        EXPECT_EQ(message, c.message);
        if (c.loads) {
            EXPECT_TRUE(rom_holds(bytes));
        }
    }
}

TEST_F(Rom, MissingFile) {
    use_rom_file("ClassicROM");
    const auto [ok, message] = load();
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, "No Macintosh ROM found.\n");
}

TEST_F(Rom, GzipCompressedRomBesideTheMissingName) {
    const auto bytes = file_pattern(0x80000);
    const std::string path = use_rom_file("ClassicROM");
    write_bytes(path, bytes);
    ASSERT_EQ(std::system(("gzip -n '" + path + "'").c_str()), 0);
    ASSERT_FALSE(fs::exists(path));
    const auto [ok, message] = load();
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(rom_holds(bytes));
    EXPECT_EQ(unpacked_files, nullptr); // the copy is closed again
}

std::vector<uint8_t> assembled_patches(const char *fill) {
    return read_bytes(std::string(ROM_PATCH_IMAGE_DIR) + "/rom_patch_image_" + fill + ".bin");
}

// Between fills of 0x00 and of 0xFF, so that no patch byte can hide in the
// fill: every byte written is the assembled one, and nothing else changes.
TEST_F(Rom, PatchesAreTheAssembledCodeAndNothingElse) {
    const struct {
        uint8_t fill;
        const char *name;
    } fills[] = {{0x00, "00"}, {0xFF, "FF"}};
    for (const auto &f : fills) {
        for (const bool edisk : {false, true}) {
            SCOPED_TRACE(std::string("fill ") + f.name + (edisk ? " with -E" : " without -E"));
            auto expected = assembled_patches(f.name);
            ASSERT_EQ(expected.size(), rom_size);
            if (!edisk) expected[0x3F83C] = expected[0x3F83D] = f.fill;
            std::vector<uint8_t> rom(rom_size, f.fill);
            boot_edisk = edisk;
            patch_rom(rom.data());
            const auto [got, want] = std::mismatch(rom.begin(), rom.end(), expected.begin());
            EXPECT_EQ(got, rom.end())
                << "first difference at ROM offset 0x" << std::hex << (got - rom.begin()) << ": 0x"
                << int(*got) << " instead of 0x" << int(*want);
        }
    }
}

TEST_F(Rom, EDiskOptionChangesOneWordOnly) {
    auto without = file_pattern(rom_size), with = without;
    without[0x3F83C] = with[0x3F83C] = 0x67; // a BEQ.S: what -E overwrites
    without[0x3F83D] = with[0x3F83D] = 0x04;
    boot_edisk = false;
    patch_rom(without.data());
    boot_edisk = true;
    patch_rom(with.data());
    std::vector<size_t> differing;
    for (size_t i = 0; i < rom_size; i++)
        if (with[i] != without[i]) differing.push_back(i);
    EXPECT_EQ(differing, (std::vector<size_t>{0x3F83C, 0x3F83D}));
    EXPECT_EQ(without[0x3F83C], 0x67);
    EXPECT_EQ(with[0x3F83C], 0x4E);
    EXPECT_EQ(with[0x3F83D], 0x71);
}

TEST_F(Rom, DriverStubsDifferOnlyInNameAndSelectors) {
    std::vector<uint8_t> rom(rom_size, 0);
    patch_rom(rom.data());
    const uint8_t *sony = &rom[0x34680], *file = &rom[0x34780];
    std::vector<size_t> differing;
    for (size_t i = 0; i < 126; i++)
        if (sony[i] != file[i]) differing.push_back(i);
    // The names share their leading '.' at offset 19.
    EXPECT_EQ(differing, (std::vector<size_t>{20, 21, 22, 23, 0x1F, 0x2D, 0x3B, 0x51}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sony + 18), 6), "\x05.Sony");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(file + 18), 6), "\x05.File");
}

// After the start-up steps (load, patch; the ROM bank is mapped) the CPU
// sees each hostcall at the address the ROM's own code reaches; 68000 code
// can neither see the file's bytes there nor overwrite the patches.
TEST_F(Rom, HostcallSitesThroughTheRomBank) {
    write_bytes(use_rom_file("ClassicROM"), file_pattern(rom_size));
    ASSERT_TRUE(load_rom_path());
    patch_rom(mac_rom);
    const struct {
        uint32_t address;
        uint16_t selector;
    } sites[] = {
        {0x402BE4, 0},  {0x403880, 1},  {0x40A0D4, 2},  {0x40A20C, 3},  {0x40A262, 4},
        {0x40A26C, 5},  {0x40A190, 6},  {0x40A1C6, 7},  {0x40E740, 8},  {0x40078A, 9},
        {0x43469C, 10}, {0x4346AA, 11}, {0x4346B8, 12}, {0x4346CE, 13}, {0x43479C, 14},
        {0x4347AA, 15}, {0x4347B8, 16}, {0x4347CE, 17},
    };
    for (const auto &s : sites) {
        SCOPED_TRACE(s.selector);
        EXPECT_EQ(read_word(s.address), 0xFF0Du);
        EXPECT_EQ(read_word(s.address + 2), s.selector);
    }
    write_long(0x402BE4, 0x4E714E71);
    EXPECT_EQ(read_long(0x402BE4), 0xFF0D0000u);
}

} // namespace
