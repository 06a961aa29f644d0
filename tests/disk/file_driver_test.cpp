// The ".File" driver's entry points on image files made at test time:
// geometry of plain, DiskCopy 4.2 and compressed images, drive numbering,
// transfers and their bounds, Control and Status, write protection, the
// DiskCopy checksum after writes, and disks inserted while running.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "disk/driver_fixture.h"
#include "disk/hfs_volume.h"
#include "platform/platform.h"

namespace driver_test {
namespace {

// The base fixture names the four images fd0.image to fd3.image, and slot n answers as drive n +
// 3, so fd0 is drive 3 and fd3 is drive 6. The helpers below work through the same memory
// accessors and entry points as the driver's callers, so a test sets up guest memory, fills the
// parameter block and then calls an entry point.
class FileDriver : public DriverTest {
  protected:
    // Opens the images and the driver, as start-up and the Macintosh do.
    void open_driver() {
        // The image files must be open before Open runs, because Open announces the drives that
        // hold a file by then. The ASSERT below leaves only this helper, not the calling test.
        open_image_files();
        ASSERT_EQ(call(file_open), 0);
    }

    // Copies guest memory through read_byte, one byte at a time, so the address goes through the
    // emulated memory map and need not be contiguous host memory.
    std::vector<uint8_t> guest_bytes(uint32_t addr, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; i++)
            bytes[i] = uint8_t(read_byte(addr + i));
        return bytes;
    }

    void fill_guest(uint32_t addr, uint32_t size, uint8_t value) {
        for (uint32_t i = 0; i < size; i++)
            write_byte(addr + i, value);
    }

    // Runs through the shell. The names stand in single quotes, so a path may hold spaces but no
    // single quote.
    void gzip(const std::string &from, const std::string &to) {
        const std::string command = "gzip -c '" + from + "' > '" + to + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The Macintosh writes `text` over the start of the shared disk's only
    // file, found as the volume lays it out, through the driver's Prime.
    void write_the_shared_file(const char *text) {
        // The volume is read with pread on the driver's own descriptor, which leaves the file
        // position alone. The reader reports success only for a full read, so a truncated volume
        // fails the parse.
        const int fd = fileno(file_drives[shared_slot].file);
        hfs_node root;
        std::string why;
        ASSERT_TRUE(hfs_read([fd](uint64_t at, void *p,
                                  size_t n) { return pread(fd, p, n, off_t(at)) == ssize_t(n); },
                             uint64_t(file_drives[shared_slot].size_in_blocks) * 512, root, why))
            << why;
        // The callers put exactly one file in the folder; with more, children[0] might not be the
        // file they check.
        ASSERT_EQ(root.children.size(), 1u);
        // The transfer moves a whole 512-byte block, so the block is cleared first and the text is
        // followed by zeros rather than by leftovers of an earlier transfer.
        fill_guest(buffer, 512, 0);
        for (uint32_t i = 0; text[i] != 0; i++)
            write_byte(buffer + i, uint8_t(text[i]));
        // The extent's offset is used as a byte position from the start of the volume, which is
        // what Prime takes from the device control entry. Drive 7 is the shared disk.
        set_prime(7, false, buffer, 512, uint32_t(root.children[0].data.extents[0].offset));
        ASSERT_EQ(call(file_prime), 0);
    }
};

// One image and the geometry the driver should derive from it. The builder receives both HFS
// volumes, so they are formatted once for the whole table; builders that need neither ignore them.
struct geometry_case {
    const char *what;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t> &hfs800,
                                       const std::vector<uint8_t> &hfs1440)>
        make;
    bool compressed;
    // The offset is the number of bytes in the file ahead of the disk's first block. It is added
    // to each position on the disk.
    uint32_t blocks, offset;
    bool diskcopy;
    const char *volume; // HFS volume name in block 2, or null
};

// A header that checks out sets the geometry; otherwise the file size decides. A size that is not
// whole blocks leaves its remainder at the front: 1000 bytes are one block at offset 1000 - 512 =
// 488. The size 838484 is a case of its own: 84 + 819200 + 1600 * 12 tag bytes, so 1600 blocks at
// 84, not the 1637 blocks that would fit.
TEST_F(FileDriver, GeometryOfEachKindOfImage) {
    const std::vector<uint8_t> hfs800 = hfs_volume(819200, "Test Disk");
    const std::vector<uint8_t> hfs1440 = hfs_volume(1474560, "Big Disk");
    using bytes = std::vector<uint8_t>;
    const geometry_case cases[] = {
        {"plain 800K", [](const bytes &v, const bytes &) { return v; }, false, 1600, 0, false,
         "Test Disk"},
        {"DiskCopy 800K with tags",
         [](const bytes &v, const bytes &) { return diskcopy_wrap(v, true); }, false, 1600, 84,
         true, "Test Disk"},
        {"DiskCopy 800K without tags",
         [](const bytes &v, const bytes &) { return diskcopy_wrap(v, false); }, false, 1600, 84,
         true, "Test Disk"},
        {"DiskCopy 1440K", [](const bytes &, const bytes &v) { return diskcopy_wrap(v, false); },
         false, 2880, 84, true, "Big Disk"},
        {"DiskCopy 400K with tags",
         [](const bytes &, const bytes &) { return diskcopy_wrap(patterned(409600), true); }, false,
         800, 84, true, nullptr},
        {"DiskCopy 720K without tags",
         [](const bytes &, const bytes &) { return diskcopy_wrap(patterned(737280), false); },
         false, 1440, 84, true, nullptr},
        {"compressed 800K", [](const bytes &v, const bytes &) { return v; }, true, 1600, 0, false,
         "Test Disk"},
        {"compressed DiskCopy 800K with tags",
         [](const bytes &v, const bytes &) { return diskcopy_wrap(v, true); }, true, 1600, 84, true,
         "Test Disk"},
        // No header: the size says it all.
        {"838484 bytes", [](const bytes &, const bytes &) { return patterned(838484); }, false,
         1600, 84, false, nullptr},
        {"409684 bytes", [](const bytes &, const bytes &) { return patterned(409684); }, false, 800,
         84, false, nullptr},
        {"1000 bytes", [](const bytes &, const bytes &) { return patterned(1000); }, false, 1, 488,
         false, nullptr},
        {"header whose data size does not fit",
         [](const bytes &v, const bytes &) {
             bytes b = diskcopy_wrap(v, false);
             // The header now claims one block more than the file holds, so it is not believed.
             // The size, 819284 = 1600 * 512 + 84, gives the same blocks and offset, and only the
             // diskcopy flag shows the difference.
             put_be32(b, 64, 819200 + 512);
             return b;
         },
         false, 1600, 84, false, "Test Disk"},
        {"header without the private word",
         [](const bytes &, const bytes &) {
             bytes b = diskcopy_wrap(patterned(409600), true);
             // Without this byte the header does not count, and the tags are taken for disk data:
             // 84 + 409600 + 9600 = 419284 bytes, which is 818 blocks with 468 bytes over.
             b[82] = 0;
             return b;
         },
         false, 818, 468, false, nullptr},
    };
    for (const geometry_case &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes image = c.make(hfs800, hfs1440);
        if (c.compressed) {
            write_file(path("raw"), image);
            gzip(path("raw"), path("fd0.image.gz"));
        } else {
            write_file(path("fd0.image"), image);
        }
        // Each case opens the driver afresh, so the log is emptied and the test heap starts again
        // at heap_start.
        traps = {};
        open_driver();
        const file_drive &d = file_drives[0];
        ASSERT_NE(d.file, nullptr);
        EXPECT_EQ(d.size_in_blocks, c.blocks);
        EXPECT_EQ(d.data_offset, c.offset);
        EXPECT_EQ(d.diskcopy, c.diskcopy);
        EXPECT_EQ(d.write_protected, c.compressed);
        // The drive queue element stores the block count as two words, the low one first, unlike a
        // big-endian long.
        EXPECT_EQ(read_word(d.status + 18) | read_word(d.status + 20) << 16, c.blocks);
        if (c.volume) {
            // Position 1024 is block 2, where an HFS volume keeps its master directory block.
            // Reading it through Prime shows that data_offset is really applied to transfers.
            set_prime(3, true, buffer, 512, 1024);
            EXPECT_EQ(call(file_prime), 0);
            EXPECT_EQ(read_word(buffer), 0x4244u); // "BD", the HFS signature
            // The volume name is a Pascal string: the length byte is at 36 and the characters
            // follow at 37.
            const std::vector<uint8_t> name = guest_bytes(buffer + 37, read_byte(buffer + 36));
            EXPECT_EQ(std::string(name.begin(), name.end()), c.volume);
        }
        close_image_files();
        // Only one of the two names exists in a given case. Removing both keeps a plain image from
        // being found in the next compressed case, or the reverse; removing a missing file is not
        // an error.
        std::filesystem::remove(path("fd0.image"));
        std::filesystem::remove(path("fd0.image.gz"));
    }
}

TEST_F(FileDriver, OnlyTheThirdImageGivesDriveFiveInTheThirdRecord) {
    write_file(path("fd2.image"), patterned(819200));
    // All flag bits start set, so the test can tell which ones the driver clears and that it
    // leaves the others alone.
    write_word(dce + 4, 0xFFFF);
    open_driver();
    EXPECT_EQ(read_long(dce + 20), file_vars);
    EXPECT_EQ(read_long(dce + 16), 0u);
    // Status records are 28 bytes long and lie in slot order, so the third begins at 2 * 28 = 56.
    // Empty slots keep their place, which is why the drive number does not depend on how many
    // images exist.
    const uint32_t status = file_vars + 56;
    EXPECT_EQ(file_drives[2].status, status);
    // AddDrive takes the drive number in the high word of D0 and the driver's reference number,
    // 0xFFC1 or -63, in the low word. A0 points at the queue element, which starts 6 bytes into
    // the status record.
    EXPECT_EQ(traps.drives, (std::vector<drive_added>{{5u << 16 | 0xFFC1, status + 6}}));
    EXPECT_EQ(read_byte(status + 2), 0u);
    // The value 8 marks a disk that cannot be ejected; the shared folder's drive has 1 here, and 0
    // once it is empty.
    EXPECT_EQ(read_byte(status + 3), 8u);
    EXPECT_EQ(read_byte(status + 4), 1u);
    // Queue type 1 says that the size takes both words, at 18 and 20.
    EXPECT_EQ(read_word(status + 10), 1u);
    EXPECT_EQ(read_word(status + 18), 1600u);
    EXPECT_EQ(read_word(status + 20), 0u);
    EXPECT_EQ(read_word(status + 22), 5u);

    // The first periodic call mounts the disk and switches itself off.
    set_request(0, 65);
    EXPECT_EQ(call(file_control), 0);
    // Event 7 is the disk-inserted event, and its message is the drive number.
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 5}}));
    // Of the 0xFFFF set above, the bits 0xB000 are gone. Among them is 0x2000, which asks the
    // system for periodic calls.
    EXPECT_EQ(read_word(dce + 4), 0x4FFFu);

    // The three other image slots are empty and 0 is no drive of this driver; they all get -64,
    // the no-drive error.
    for (const uint16_t drive : {3, 4, 6, 0}) {
        SCOPED_TRACE(drive);
        set_prime(drive, true, buffer, 512, 0);
        EXPECT_EQ(call(file_prime), -64);
    }
    set_prime(5, true, buffer, 512, 0);
    EXPECT_EQ(call(file_prime), 0);
}

TEST_F(FileDriver, ReadAtAPositionSkipsTheHeader) {
    write_file(path("fd0.image"), patterned(838484));
    open_driver();
    set_prime(3, true, buffer, 1024, 512);
    EXPECT_EQ(call(file_prime), 0);
    EXPECT_EQ(actual_count(), 1024u);
    EXPECT_EQ(position(), 1536u);
    // The disk position 512 is file byte 84 + 512 = 596, and 1024 bytes from there end at 1620.
    const std::vector<uint8_t> file = patterned(1620);
    const std::vector<uint8_t> expected(file.begin() + 596, file.end());
    EXPECT_EQ(guest_bytes(buffer, 1024), expected);
}

// A short read returns -19 but still delivers what the disk has, and both the count and the
// position advance by the bytes moved, not by the bytes asked for.
TEST_F(FileDriver, ReadsThatReachPastTheDiskAreShort) {
    struct read_case {
        const char *what;
        std::vector<uint8_t> image;
        uint32_t position, count, moved;
    };
    // In the third case position + count is 0xFFFFFE00 + 512, which wraps to 0 in 32 bits; a
    // bounds check on that sum alone would let the read through. In the last case the file does go
    // on after the final block, so the limit must come from the disk's size and not from the end
    // of the file.
    const read_case cases[] = {
        {"1000-byte image", patterned(1000), 0, 1024, 512},
        {"at the end", patterned(1000), 512, 512, 0},
        {"far past the end", patterned(1000), 0xFFFFFE00, 512, 0},
        // The tags behind a DiskCopy image's data are not the disk's.
        {"DiskCopy tags", diskcopy_wrap(patterned(409600), true), 409600 - 512, 1024, 512},
    };
    for (const read_case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("fd0.image"), c.image);
        open_driver();
        set_prime(3, true, buffer, c.count, c.position);
        EXPECT_EQ(call(file_prime), -19);
        EXPECT_EQ(actual_count(), c.moved);
        EXPECT_EQ(position(), c.position + c.moved);
        close_image_files();
    }
}

TEST_F(FileDriver, WritesPastTheLastBlockAreClippedAndTheFileNeverGrows) {
    struct write_case {
        const char *what;
        std::vector<uint8_t> image;
        uint32_t position, count, moved;
    };
    // A write that crosses the end keeps its first part and returns -20. The wrapping case ends at
    // 0xFFFFFF00 + 512 = 0x100 in 32 bits, so a careless sum would put data near the start of the
    // image.
    const write_case cases[] = {
        {"plain, across the end", patterned(819200), 819200 - 512, 1024, 512},
        {"plain, past the end", patterned(819200), 819200, 512, 0},
        {"plain, wrapping position", patterned(819200), 0xFFFFFF00, 512, 0},
        {"DiskCopy with tags", diskcopy_wrap(patterned(409600), true), 409600 - 512, 4096, 512},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("fd0.image"), c.image);
        open_driver();
        const uint32_t offset = file_drives[0].data_offset;
        fill_guest(buffer, c.count, 0xEE);
        set_prime(3, false, buffer, c.count, c.position);
        EXPECT_EQ(call(file_prime), -20);
        EXPECT_EQ(actual_count(), c.moved);
        EXPECT_EQ(position(), c.position + c.moved);
        close_image_files();
        std::vector<uint8_t> after = read_file(path("fd0.image"));
        ASSERT_EQ(after.size(), c.image.size());
        // The bytes that were allowed to change are put back to their old values, so one
        // comparison of the whole file then finds a stray write anywhere else.
        for (uint32_t i = 0; i < c.moved; i++)
            after[offset + c.position + i] = c.image[offset + c.position + i];
        after[72] = c.image[72], after[73] = c.image[73]; // the DiskCopy checksum
        after[74] = c.image[74], after[75] = c.image[75];
        EXPECT_TRUE(after == c.image) << "bytes outside the write changed";
    }
}

// A long position reaches 4 GiB: an image larger than that (sparse here)
// is offered as its first 8,388,607 blocks, whose last one is written where
// it belongs; one block further is past the disk, refused, and nothing wraps
// to the start of the file.
TEST_F(FileDriver, ImagesPastFourGigabytesOfferWhatALongPositionReaches) {
    const uint64_t size = (uint64_t(1) << 32) + 512; // 8,388,609 blocks
    {
        std::FILE *f = std::fopen(path("fd0.image").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Extending by ftruncate leaves a hole that reads as zeros, so the test needs hardly any
        // disk space.
        ASSERT_EQ(ftruncate(fileno(f), off_t(size)), 0);
        std::fclose(f);
    }
    open_driver();
    ASSERT_NE(file_drives[0].file, nullptr);
    // 8,388,607 is 2^23 - 1. Its end, 0xFFFFFE00, still fits in a 32-bit position; one more block
    // would end at exactly 2^32, which wraps to 0.
    EXPECT_EQ(file_drives[0].size_in_blocks, 8388607u);
    EXPECT_EQ(read_word(file_drives[0].status + 18) | read_word(file_drives[0].status + 20) << 16,
              8388607u);
    // This is 8,388,606 * 512 = 0xFFFFFC00. The position after the write is then 0xFFFFFE00, the
    // first one that must be refused.
    const uint32_t last = (8388607u - 1) * 512;
    fill_guest(buffer, 512, 0xA5);
    set_prime(3, false, buffer, 512, last);
    EXPECT_EQ(call(file_prime), 0);
    EXPECT_EQ(actual_count(), 512u);
    EXPECT_EQ(position(), last + 512);
    set_prime(3, false, buffer, 512, last + 512);
    EXPECT_EQ(call(file_prime), -20);
    EXPECT_EQ(actual_count(), 0u);
    close_image_files();
    const int fd = open(path("fd0.image").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t block[512];
    // In order: the start of the file, where a wrapped write would land; the last offered block;
    // the block behind it, which the refused write aimed at; and the file's final block, at 2^32.
    const struct {
        uint64_t offset;
        uint8_t value;
    } expected[] = {{0, 0}, {last, 0xA5}, {uint64_t(last) + 512, 0}, {size - 512, 0}};
    for (const auto &e : expected) {
        ASSERT_EQ(pread(fd, block, sizeof block, off_t(e.offset)), ssize_t(sizeof block));
        EXPECT_EQ(std::count(block, block + 512, e.value), 512) << "at byte " << e.offset;
    }
    close(fd);
    EXPECT_EQ(std::filesystem::file_size(path("fd0.image")), size);
}

// The file is read back only after the close. The bytes at 4095 and 5120 are the direct neighbours
// of the written range 4096 to 5119 and must keep their pattern.
TEST_F(FileDriver, WrittenBlocksAreOnTheHostWhenTheDriverCloses) {
    write_file(path("fd1.image"), patterned(819200));
    open_driver();
    fill_guest(buffer, 1024, 0x3C);
    set_prime(4, false, buffer, 1024, 4096);
    EXPECT_EQ(call(file_prime), 0);
    EXPECT_EQ(actual_count(), 1024u);
    EXPECT_EQ(position(), 5120u);
    close_image_files();
    const std::vector<uint8_t> after = read_file(path("fd1.image"));
    ASSERT_EQ(after.size(), 819200u);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 4096, after.begin() + 5120),
              std::vector<uint8_t>(1024, 0x3C));
    EXPECT_EQ(after[4095], pattern(4095));
    EXPECT_EQ(after[5120], pattern(5120));
}

// Transfers stay inside the memory area of the buffer address.
TEST_F(FileDriver, TransfersStopAtTheEndOfTheBuffersMemoryArea) {
    struct bound_case {
        const char *what;
        // Reading moves data from the disk into memory, so a read needs a writable buffer area and
        // a write only a readable one. That is why ROM takes nothing from a read but can be the
        // source of a write.
        bool reading;
        uint32_t buffer, count, moved;
    };
    // Each count is the distance to the end of the area: 0x60FF00 + 256 = 0x610000, and 0x47FF00 +
    // 256 = 0x480000. The reads come first because they compare with the pattern at position 0,
    // which the write from ROM overwrites.
    const bound_case cases[] = {
        {"read across the end of RAM", true, ram_size - 256, 512, 256},
        {"read across the end of scratch memory", true, 0x60FF00, 512, 256},
        {"read into ROM", true, 0x400000, 512, 0},
        {"read into unmapped memory", true, 0x800000, 512, 0},
        {"read into the VIA", true, 0xEFE000, 512, 0},
        {"read across the end of the RAM's mirror", true, 0x13FFF00, 512, 256},
        {"write from ROM", false, 0x47FF00, 512, 256},
        {"write from unmapped memory", false, 0x700000, 512, 0},
    };
    write_file(path("fd0.image"), patterned(819200));
    open_driver();
    for (const bound_case &c : cases) {
        SCOPED_TRACE(c.what);
        set_prime(3, c.reading, c.buffer, c.count, 0);
        // The limit has to be found without touching the bad addresses: nothing may be reported on
        // standard error.
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(file_prime), c.moved == c.count ? 0 : c.reading ? -19 : -20);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(actual_count(), c.moved);
        if (c.reading && c.moved > 0) {
            // Only the last byte moved is checked. The image is plain and the position 0, so the
            // byte at index n is pattern(n).
            EXPECT_EQ(read_byte(c.buffer + c.moved - 1), pattern(c.moved - 1));
        }
        // The first case leaves its final byte at the end of RAM. Clearing it keeps the mirror
        // case from passing on that old value.
        write_byte(ram_size - 1, 0);
    }
}

TEST_F(FileDriver, ControlCodes) {
    write_file(path("fd0.image"), patterned(819200));
    open_driver();
    struct control_case {
        uint16_t drive, code;
        int32_t result;
        std::vector<event_posted> events;
    };
    // Eject, code 7, is refused with -17 on an image drive, but a disk-inserted event goes out so
    // that the Macintosh mounts the disk again. Code 1 succeeds even for drive 9, so it is
    // answered before the drive is looked up; the other codes give -64 when the drive is empty.
    const control_case cases[] = {
        {3, 5, 0, {}},  {3, 6, 0, {}},    {3, 7, -17, {{7, 3}}}, {3, 21, -17, {}}, {3, 22, -17, {}},
        {3, 23, 0, {}}, {3, 99, -17, {}}, {4, 5, -64, {}},       {4, 7, -64, {}},  {9, 1, 0, {}},
    };
    for (const control_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << " code " << c.code);
        traps.events.clear();
        // Cleared for each case, so the answer of code 23 cannot be mistaken for that of a later
        // code.
        write_word(pb + 28, 0);
        set_request(uint16_t(c.drive), c.code);
        EXPECT_EQ(call(file_control), c.result);
        EXPECT_EQ(traps.events, c.events);
        EXPECT_EQ(read_word(pb + 28), c.code == 23 && c.result == 0 ? 0x0401u : 0u);
    }
    // The disk is still there after the refused eject.
    set_prime(3, true, buffer, 512, 0);
    EXPECT_EQ(call(file_prime), 0);
}

TEST_F(FileDriver, StatusCodes) {
    write_file(path("fd0.image"), patterned(409600));
    open_driver();
    const uint32_t list = 0x20000;
    // For code 6 the word at pb + 28 is the number of entries the caller has room for, and the
    // long at pb + 30 points to the list.
    write_long(pb + 30, list);

    set_request(3, 6);
    // With room for no entry the call fails with -50 and must not write to the list.
    write_word(pb + 28, 0);
    EXPECT_EQ(call(file_status), -50);
    EXPECT_EQ(read_long(list), 0u);

    write_word(pb + 28, 4);
    EXPECT_EQ(call(file_status), 0);
    // The same word returns the number of entries filled in: one, eight bytes long, whose first
    // long is the block count 409600 / 512 = 800.
    EXPECT_EQ(read_word(pb + 28), 1u);
    EXPECT_EQ(read_long(list), 800u);
    EXPECT_EQ(read_long(list + 4), 0x40000000u);

    // Code 8 copies 22 bytes of the status record to pb + 28 onwards. This overwrites the list
    // pointer at pb + 30, so the format list has to be tested before it.
    set_request(3, 8);
    EXPECT_EQ(call(file_status), 0);
    EXPECT_EQ(guest_bytes(pb + 28, 22), guest_bytes(file_drives[0].status, 22));
    EXPECT_EQ(read_byte(pb + 28 + 3), 8u);

    set_request(3, 9);
    EXPECT_EQ(call(file_status), -18);
    set_request(4, 8);
    EXPECT_EQ(call(file_status), -64);
}

TEST_F(FileDriver, NoDrivesWhenTheHeapIsFull) {
    write_file(path("fd0.image"), patterned(819200));
    // open_driver cannot be used here because it asserts that Open succeeds. NewPtr's error, -108,
    // is expected back as Open's result, with file_vars still 0.
    open_image_files();
    traps.heap_full = true;
    EXPECT_EQ(call(file_open), -108);
    EXPECT_TRUE(traps.drives.empty());
    EXPECT_EQ(file_vars, 0u);
}

// Reads work; no write reaches the file, and the Macintosh is told.
void expect_write_protected(const std::string &file_path, bool compare_file) {
    // Expects drive 3 to hold patterned(819200) at offset 0, and closes the images before it
    // returns, so the caller has to open them again for more transfers.
    const file_drive &d = file_drives[0];
    ASSERT_NE(d.file, nullptr);
    EXPECT_TRUE(d.write_protected);
    EXPECT_EQ(read_byte(d.status + 2), 0x80u);
    // The request is written out by hand because set_prime and call are protected members of the
    // fixture and this is a free function.
    write_word(pb + 6, 0xA002);
    write_word(pb + 22, 3);
    write_long(pb + 32, buffer);
    write_long(pb + 36, 512);
    write_long(dce + 16, 512);
    areg(0) = pb, areg(1) = dce;
    EXPECT_EQ(file_prime(), 0);
    EXPECT_EQ(read_byte(buffer), pattern(512));
    // Only the trap word changes from read to write; drive, buffer and count stay. The result -44
    // is the write-protect error, and no byte may be counted as moved.
    write_word(pb + 6, 0xA003);
    areg(0) = pb, areg(1) = dce;
    EXPECT_EQ(file_prime(), -44);
    EXPECT_EQ(read_long(pb + 40), 0u);
    write_word(pb + 26, 6);
    areg(0) = pb, areg(1) = dce;
    EXPECT_EQ(file_control(), -44); // format
    // The comparison waits for the close, so anything written only at that point would be noticed
    // too.
    close_image_files();
    if (compare_file) {
        EXPECT_TRUE(read_file(file_path) == patterned(819200));
    }
}

TEST_F(FileDriver, CompressedImagesAreWriteProtected) {
    // The name raw belongs to no slot, so the compressed file is the only one the driver can find
    // for drive 3.
    write_file(path("raw"), patterned(819200));
    gzip(path("raw"), path("fd0.image.gz"));
    const std::vector<uint8_t> packed = read_file(path("fd0.image.gz"));
    open_driver();
    expect_write_protected(path("raw"), true);
    EXPECT_TRUE(read_file(path("fd0.image.gz")) == packed);
}

TEST_F(FileDriver, ImagesAnotherProcessWritesAreWriteProtected) {
    write_file(path("fd0.image"), patterned(819200));
    // Another open file holding the lock stands for another Kestrova.
    const int other = open(path("fd0.image").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // The zeroed start and length make the lock cover the whole file, and the process field has to
    // be 0 for this kind of lock.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    // An OFD lock belongs to the open file, not to the process, so a second open in this same
    // process conflicts with it. With ordinary process locks the driver would see no conflict
    // here.
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &range), 0);
    testing::internal::CaptureStderr();
    open_driver();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path("fd0.image") +
                  " is in use by another Kestrova: the Macintosh gets it write-protected.\n");
    expect_write_protected(path("fd0.image"), true);
    close(other);
}

TEST_F(FileDriver, AWritableImageIsLockedWhileOpen) {
    write_file(path("fd0.image"), patterned(819200));
    open_driver();
    const int other = open(path("fd0.image").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    // Asks whether a read lock would be possible. If not, the call replaces the structure with the
    // lock in the way; since only a write lock blocks a read lock, F_WRLCK below proves that the
    // driver holds one.
    EXPECT_EQ(fcntl(other, F_OFD_GETLK, &range), 0);
    EXPECT_EQ(range.l_type, F_WRLCK);
    close_image_files();
    // The query has overwritten the structure, its process field included, so it is cleared before
    // the next call.
    range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(other, F_OFD_SETLK, &range), 0) << std::strerror(errno);
    close(other);
}

// As root every file is writable, so the check runs as nobody.
TEST_F(FileDriver, ReadOnlyImagesAreWriteProtected) {
    write_file(path("fd0.image"), patterned(819200));
    chmod(path("fd0.image").c_str(), 0444);
    // The block runs in a child process, so dropping the privileges does not affect later tests.
    // The group goes first, since it could not be changed once the user has. Failed expectations
    // in the child reach the parent only through the exit status: 1 for a failed check, 2 when the
    // switch to nobody did not work.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
            open_driver();
            expect_write_protected(path("fd0.image"), true);
            std::_Exit(HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "fd0\\.image is read-only: the Macintosh gets it write-protected\\.\n");
}

TEST_F(FileDriver, DiskCopyChecksumOfKnownVectors) {
    // The data are big-endian 16-bit words. For 1 then 2: the sum 1 rotates to 0x80000000, adding
    // 2 gives 0x80000002, and that rotates to 0x40000001.
    struct vector_case {
        std::vector<uint8_t> data;
        uint32_t sum;
    };
    // Worked by hand: add the word, then rotate the 32-bit sum right by one.
    const vector_case cases[] = {
        {{}, 0},
        {{0x00, 0x01}, 0x80000000},
        {{0x00, 0x01, 0x00, 0x02}, 0x40000001},
        {{0xFF, 0xFF}, 0x80007FFF},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x4000BFFF}, // 0x80007FFF + 0xFFFF = 0x80017FFE
        {std::vector<uint8_t>(512, 0), 0},
    };
    for (const vector_case &c : cases)
        EXPECT_EQ(diskcopy_checksum(c.data.data(), c.data.size()), c.sum);
    // In pieces of even size, as the driver sums a large image.
    const std::vector<uint8_t> data = patterned(3000);
    // The third argument carries the running sum into the next piece. A piece of odd size would
    // split a word and change the result.
    const uint32_t first = diskcopy_checksum(data.data(), 1024);
    EXPECT_EQ(diskcopy_checksum(data.data() + 1024, 3000 - 1024, first),
              diskcopy_checksum(data.data(), data.size()));
}

TEST_F(FileDriver, DiskCopyChecksumFollowsWrites) {
    for (const bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "with tags" : "without tags");
        const std::vector<uint8_t> image = diskcopy_wrap(patterned(819200), tagged);
        write_file(path("fd0.image"), image);
        open_driver();
        // Opening and closing alone must leave every byte as it was; the checksum is rewritten
        // only after a write.
        close_image_files();
        EXPECT_TRUE(read_file(path("fd0.image")) == image) << "closed unwritten, yet changed";

        open_driver();
        fill_guest(buffer, 512, 0x11);
        set_prime(3, false, buffer, 512, 512 * 7);
        EXPECT_EQ(call(file_prime), 0);
        close_image_files();
        const std::vector<uint8_t> after = read_file(path("fd0.image"));
        ASSERT_EQ(after.size(), image.size());
        const std::vector<uint8_t> data(after.begin() + 84, after.begin() + 84 + 819200);
        EXPECT_EQ(data[512 * 7], 0x11);
        // The data checksum at 72 is compared with one computed afresh over the data alone. The
        // tag checksum at 76 and the tags themselves stay as they were, as the driver transfers no
        // tags.
        EXPECT_EQ(get_be32(after, 72), diskcopy_checksum(data.data(), data.size()));
        EXPECT_NE(get_be32(after, 72), get_be32(image, 72));
        EXPECT_EQ(get_be32(after, 76), get_be32(image, 76));
        EXPECT_TRUE(
            std::equal(after.begin() + 84 + 819200, after.end(), image.begin() + 84 + 819200));
    }
}

// A written image whose checksum or sync fails at the close says so in one
// line and is noted as a failed write, so that the run ends with status 1.
// The image's descriptor is swapped for a pipe, where pread and fsync fail.
TEST_F(FileDriver, AFailedChecksumOrSyncAtTheCloseIsNoted) {
    // For a spoiled case the expected lines also fix the order: the checksum is tried before the
    // sync, and its failure does not keep the sync from being tried.
    struct close_case {
        const char *what;
        bool diskcopy, spoiled;
        const char *line; // on standard error
    } cases[] = {
        {"plain image", false, false, ""},
        {"DiskCopy image", true, false, ""},
        {"plain image, sync fails", false, true, "Cannot sync a disk image: Invalid argument.\n"},
        {"DiskCopy image, checksum and sync fail", true, true,
         "Cannot update the DiskCopy checksum of a disk image.\n"
         "Cannot sync a disk image: Invalid argument.\n"},
    };
    for (const close_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> raw = patterned(819200);
        write_file(path("fd0.image"), c.diskcopy ? diskcopy_wrap(raw, false) : raw);
        open_driver();
        fill_guest(buffer, 512, 0x22);
        set_prime(3, false, buffer, 512, 512);
        EXPECT_EQ(call(file_prime), 0);
        int sink[2];
        ASSERT_EQ(pipe(sink), 0);
        // dup2 keeps the descriptor's number, so the driver goes on using its FILE unaware that a
        // pipe is behind it. This happens after the transfer, so only the work of the close can
        // fail.
        if (c.spoiled) dup2(sink[1], fileno(file_drives[0].file));
        // The note of a failed write is shared state; clearing it here ties a_write_failed below
        // to this one close.
        forget_failed_writes();
        testing::internal::CaptureStderr();
        close_image_files();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(a_write_failed(), c.spoiled);
        close(sink[0]);
        close(sink[1]);
    }
    // The last case leaves a failure noted, which must not carry over into other tests.
    forget_failed_writes();
}

// tools/make-diskcopy computes the sums on its own; it wraps an HFS volume,
// the driver writes into it, and the tool accepts the result.
TEST_F(FileDriver, TheDiskCopyToolAcceptsAnImageTheDriverWrote) {
    const std::string tool = std::string(KESTROVA_TOOLS_DIR) + "/make-diskcopy";
    write_file(path("raw"), hfs_volume(819200, "Wrapped"));
    // The option ends in a space because it is pasted into the command line directly before the
    // quoted path.
    for (const char *tags : {"", "--tags "}) {
        SCOPED_TRACE(tags);
        const std::string wrap =
            tool + " " + tags + "'" + path("raw") + "' '" + path("fd0.image") + "'";
        ASSERT_EQ(std::system(wrap.c_str()), 0);
        open_driver();
        EXPECT_TRUE(file_drives[0].diskcopy);
        EXPECT_EQ(file_drives[0].size_in_blocks, 1600u);
        fill_guest(buffer, 2048, 0xA5);
        set_prime(3, false, buffer, 2048, 512 * 100);
        EXPECT_EQ(call(file_prime), 0);
        close_image_files();
        const std::string verify = tool + " --check '" + path("fd0.image") + "'";
        EXPECT_EQ(std::system(verify.c_str()), 0);
        // And the check is a real one: a byte changed behind the driver's back.
        std::vector<uint8_t> spoiled = read_file(path("fd0.image"));
        // Byte 84 + 51200 lies in the first block the driver wrote. A single flipped bit changes
        // the sum, so the check has to return a failure.
        spoiled[84 + 512 * 100] ^= 1;
        write_file(path("fd0.image"), spoiled);
        EXPECT_NE(std::system(verify.c_str()), 0);
    }
}

TEST_F(FileDriver, InsertedImagesAreMountedAtTheNextTick) {
    write_file(path("fd0.image"), patterned(819200));
    open_driver();
    const std::string second = path("second.image");
    write_file(second, patterned(409600));
    traps = {};
    // The result is null on success and otherwise the reason as text. The image is only queued:
    // the drive record and the events are left to mount_inserted_images, which runs on the CPU's
    // side.
    EXPECT_EQ(insert_disk_image(second.c_str()), nullptr);
    EXPECT_EQ(file_drives[1].file, nullptr) << "mounted before the tick";
    mount_inserted_images();
    const uint32_t status = file_vars + 28;
    EXPECT_EQ(traps.drives, (std::vector<drive_added>{{4u << 16 | 0xFFC1, status + 6}}));
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 4}}));
    EXPECT_EQ(read_word(status + 18), 800u);
    set_prime(4, true, buffer, 512, 512);
    EXPECT_EQ(call(file_prime), 0);
    EXPECT_EQ(read_byte(buffer), pattern(512));
    traps = {};
    // A second tick finds the queue empty, so the disk is not announced twice.
    mount_inserted_images();
    EXPECT_TRUE(traps.drives.empty());

    struct refusal {
        std::string path, reason;
    };
    write_file(path("small"), patterned(100));
    std::filesystem::create_directory(path("folder"));
    const refusal refusals[] = {
        {second, second + " is already in a drive."},
        {path("fd0.image"), path("fd0.image") + " is already in a drive."},
        {path("small"), path("small") + " is not a disk image."},
        {path("folder"), "Cannot open " + path("folder") + ": Is a directory."},
        {path("missing"), "Cannot open " + path("missing") + ": No such file or directory."},
    };
    for (const refusal &r : refusals) {
        const char *reason = insert_disk_image(r.path.c_str());
        // The text is compared before the next insertion, so the test does not rely on how long it
        // stays valid.
        ASSERT_NE(reason, nullptr) << r.path;
        EXPECT_EQ(std::string(reason), r.reason);
    }
    // These two take the last free slots, drives 5 and 6. They are not mounted yet when e.image is
    // refused, so waiting insertions count as occupied drives.
    for (const char *name : {"c.image", "d.image"}) {
        write_file(path(name), patterned(819200));
        EXPECT_EQ(insert_disk_image(path(name).c_str()), nullptr);
    }
    write_file(path("e.image"), patterned(819200));
    const char *full = insert_disk_image(path("e.image").c_str());
    ASSERT_NE(full, nullptr);
    EXPECT_STREQ(full, "All four disk image drives are in use.");
    mount_inserted_images();
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 5}, {7, 6}}));
}

// The window's thread inserts while the CPU thread's ticks go on.
TEST_F(FileDriver, AnInsertionFromAnotherThreadIsHandedOverAtATick) {
    open_driver();
    write_file(path("dropped.image"), patterned(819200));
    // The flag ends the loop below while the ticks overlap the insertion. The reason itself is
    // read only after the join, which makes the other thread's write visible.
    std::atomic<bool> done{false};
    const char *reason = "not run";
    std::thread window([&] {
        reason = insert_disk_image(path("dropped.image").c_str());
        done = true;
    });
    while (!done)
        mount_inserted_images();
    window.join();
    // The insertion may have finished after the loop's last tick, so one more picks it up.
    // Whichever tick did it, there must be exactly one event.
    mount_inserted_images();
    EXPECT_EQ(reason, nullptr);
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 3}}));
    set_prime(3, true, buffer, 512, 0);
    EXPECT_EQ(call(file_prime), 0);
}

// A shared folder is drive 7: announced by Open after the images, the one
// drive that can be ejected. Its eject mirrors what the Macintosh wrote
// into the folder and leaves the drive empty until the folder is shared
// again, which only fills its drive queue element anew.
TEST_F(FileDriver, TheSharedFolderIsDriveSevenAndComesBackAtItsEject) {
    const std::string folder = path("Shared");
    std::filesystem::create_directory(folder);
    write_file(folder + "/a.txt", {'h', 'e', 'l', 'l', 'o'});
    // The option has to be set before open_driver, because the folder is turned into a disk when
    // the images are opened.
    std::snprintf(shared_path, option_buffer_size, "%s", folder.c_str());
    open_driver();
    // The shared disk uses the fifth record, after those of the four image slots, at 4 * 28 = 112.
    const uint32_t status = file_vars + 4 * 28;
    EXPECT_EQ(traps.drives, (std::vector<drive_added>{{7u << 16 | 0xFFC1, status + 6}}));
    EXPECT_EQ(read_byte(status + 3), 1u) << "ejectable";
    set_prime(7, true, buffer, 512, 1024);
    ASSERT_EQ(call(file_prime), 0);
    EXPECT_EQ(read_word(buffer), 0x4244u) << "an HFS master directory block";
    EXPECT_EQ(guest_bytes(buffer + 36, 7), (std::vector<uint8_t>{6, 'S', 'h', 'a', 'r', 'e', 'd'}));

    // The Macintosh writes the file's block; the eject brings it back.
    ASSERT_NO_FATAL_FAILURE(write_the_shared_file("HELLO"));
    set_request(7, 7);
    EXPECT_EQ(call(file_control), 0);
    // The new text is as long as the old. The driver wrote a full block, but the volume still
    // records five bytes, so the zeros behind the text do not reach the host file.
    EXPECT_EQ(read_file(folder + "/a.txt"), (std::vector<uint8_t>{'H', 'E', 'L', 'L', 'O'}));
    EXPECT_EQ(read_byte(status + 3), 0u) << "no disk";
    set_prime(7, true, buffer, 512, 1024);
    EXPECT_EQ(call(file_prime), -64);

    traps = {};
    EXPECT_EQ(share_host_folder(folder.c_str()), nullptr);
    // The first call is still waiting for its tick, yet the drive already counts as taken.
    EXPECT_STREQ(share_host_folder(folder.c_str()),
                 "A folder is already shared: eject its disk first.");
    mount_inserted_images();
    EXPECT_TRUE(traps.drives.empty()) << "the drive queue has it already";
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 7}}));
    EXPECT_EQ(read_byte(status + 3), 1u);
    set_prime(7, true, buffer, 512, 1024);
    EXPECT_EQ(call(file_prime), 0);
    const std::string missing = path("missing");
    EXPECT_NE(share_host_folder(missing.c_str()), nullptr);
}

// At the quit, once the 68000 has stopped, the shared disk comes back too.
TEST_F(FileDriver, TheQuitBringsTheSharedFolderBack) {
    const std::string folder = path("Quit Share");
    std::filesystem::create_directory(folder);
    write_file(folder + "/b.txt", {'w', 'o', 'r', 'd'});
    std::snprintf(shared_path, option_buffer_size, "%s", folder.c_str());
    open_driver();
    ASSERT_NO_FATAL_FAILURE(write_the_shared_file("WORD"));
    // No eject was requested, so the close itself has to copy the written block back to the folder
    // and then empty the slot.
    close_image_files();
    EXPECT_EQ(read_file(folder + "/b.txt"), (std::vector<uint8_t>{'W', 'O', 'R', 'D'}));
    EXPECT_EQ(file_drives[shared_slot].file, nullptr);
}

TEST_F(FileDriver, ImagesInsertedBeforeOpenAreAnnouncedByOpen) {
    open_image_files();
    write_file(path("late.image"), patterned(819200));
    EXPECT_EQ(insert_disk_image(path("late.image").c_str()), nullptr);
    // Open has not run, so there are no drive records to announce from. The tick must not call a
    // single trap, and the image waits in its slot until Open announces it as drive 3.
    mount_inserted_images();
    EXPECT_TRUE(traps.traps.empty());
    ASSERT_EQ(call(file_open), 0);
    EXPECT_EQ(traps.drives, (std::vector<drive_added>{{3u << 16 | 0xFFC1, file_vars + 6}}));
}

} // namespace
} // namespace driver_test
