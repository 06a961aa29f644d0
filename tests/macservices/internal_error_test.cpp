// The internal-error stop ("Internal error. Giving up.") keeps the disks as
// a quit does: a DiskCopy image the Macintosh wrote through ".File" has its
// checksums right afterwards, also when the stop comes while the 68000
// thread is mounting an inserted disk (and holds the insertion lock). The
// image is made and checked by tools/make-diskcopy, which sums on its own.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/drivers.h"
#include "file_bytes.h"
#include "machine_fixture.h"
#include "platform/diagnostics.h"
#include "platform/options.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t pb = 0x3000;  // parameter block
constexpr uint32_t dce = 0x3100; // device control entry
constexpr uint32_t transfer_buffer = 0x8000;
constexpr uint32_t heap_block = 0x20000;
constexpr uint32_t written_block = 1234;
const std::string tool = std::string(KESTROVA_TOOLS_DIR) + "/make-diskcopy";

uint8_t block_byte(uint32_t i) {
    return uint8_t(i * 7 + 0x3C);
}

class InternalError : public MachineTest {
  protected:
    fs::path dir;
    std::vector<uint8_t> saved_rom;

    void SetUp() override {
        MachineTest::SetUp();
        std::string name = (fs::temp_directory_path() / "kestrova-ierr-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        reset_options();
        std::snprintf(pram_path, option_buffer_size, "/dev/null");
        for (int i = 0; i < 4; i++)
            std::snprintf(image_paths[i], option_buffer_size, "%s/fd%d.image", dir.c_str(), i);
        saved_rom.assign(mac_rom + rom_offset, mac_rom + rom_offset + 16);
        // A trap dispatcher that serves every trap at once: NewPtr gets one
        // block, AddDrive and PostEvent succeed.
        set_dispatcher({0x207C, heap_block >> 16, heap_block & 0xFFFF, // MOVEA.L #block,A0
                        0x7000,                                        // MOVEQ #0,D0
                        0x4CDF, 0x0406,                                // MOVEM.L (SP)+,D1-D2/A2
                        0x548F,                                        // ADDQ.L #2,A7
                        0x4E73});                                      // RTE
    }

    void TearDown() override {
        std::copy(saved_rom.begin(), saved_rom.end(), mac_rom + rom_offset);
        close_image_files();
        fs::remove_all(dir);
    }

    static constexpr uint32_t rom_offset = trap_dispatch_entry - 0x400000;

    static void set_dispatcher(std::initializer_list<uint16_t> words) {
        uint32_t at = rom_offset;
        for (const uint16_t w : words) {
            mac_rom[at++] = uint8_t(w >> 8);
            mac_rom[at++] = uint8_t(w);
        }
    }

    // An 800K DiskCopy image with tags, made by the tool from a patterned disk.
    fs::path make_diskcopy(const std::string &name) const {
        const fs::path raw = dir / (name + ".raw"), image = dir / name;
        std::vector<uint8_t> disk(819200);
        for (size_t i = 0; i < disk.size(); i++)
            disk[i] = uint8_t(i ^ i >> 9);
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char *>(disk.data()), std::streamsize(disk.size()));
        const std::string command =
            "'" + tool + "' --tags '" + raw.string() + "' '" + image.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        fs::remove(raw);
        return image;
    }

    // Writes block written_block of drive 3 through the driver, as the
    // Macintosh would.
    static void write_through_the_driver() {
        for (uint32_t i = 0; i < 512; i++)
            write_byte(transfer_buffer + i, block_byte(i));
        write_word(pb + 6, 0xA003); // _Write
        write_word(pb + 22, 3);
        write_long(pb + 32, transfer_buffer);
        write_long(pb + 36, 512);
        write_long(dce + 16, written_block * 512);
        areg(0) = pb;
        areg(1) = dce;
        ASSERT_EQ(file_prime(), 0);
    }

    static bool checksums_right(const fs::path &image) {
        return std::system(("'" + tool + "' --check '" + image.string() + "'").c_str()) == 0;
    }

    static bool holds_the_written_block(const fs::path &image) {
        const std::vector<uint8_t> bytes = file_bytes(image);
        const size_t at = 84 + size_t(written_block) * 512;
        if (bytes.size() < at + 512) return false;
        for (uint32_t i = 0; i < 512; i++)
            if (bytes[at + i] != block_byte(i)) return false;
        return true;
    }
};

TEST_F(InternalError, ADiskCopyImageWrittenBeforeTheStopHasItsChecksums) {
    const fs::path image = make_diskcopy("fd0.image");
    open_image_files();
    areg(1) = dce;
    ASSERT_EQ(file_open(), 0);
    write_through_the_driver();
    ASSERT_FALSE(checksums_right(image)) << "the sum is brought up to date only at the close";

    poke_words(0x1000, {0xFF0D, 0x7FFF, 0x4E75}); // a host call no service has
    EXPECT_EXIT(call_68k(0x1000), testing::ExitedWithCode(internal_error_status),
                "^Internal error\\. Giving up\\.\n$");
    EXPECT_TRUE(checksums_right(image));
    EXPECT_TRUE(holds_the_written_block(image));
}

// The mounting of a dropped disk runs 68000 code (AddDrive) while it holds
// the insertion lock; a stop there must not wait for that lock forever.
TEST_F(InternalError, AStopWhileADiskIsMountedStillClosesTheDisks) {
    const fs::path image = make_diskcopy("fd0.image");
    const fs::path dropped = make_diskcopy("dropped.image");
    open_image_files();
    areg(1) = dce;
    ASSERT_EQ(file_open(), 0);
    write_through_the_driver();
    ASSERT_EQ(insert_disk_image(dropped.c_str()), nullptr);

    set_dispatcher({0xFF0D, 0x7FFF}); // AddDrive ends in the internal error
    EXPECT_EXIT(mount_inserted_images(), testing::ExitedWithCode(internal_error_status),
                "^Internal error\\. Giving up\\.\n$");
    EXPECT_TRUE(checksums_right(image));
    EXPECT_TRUE(holds_the_written_block(image));
    EXPECT_TRUE(checksums_right(dropped));
}

} // namespace
