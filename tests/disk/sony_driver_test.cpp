// The ".Sony" driver's entry points with KESTROVA_FLOPPY naming a plain
// file: Open with and without a device or a disk, the insertion check,
// transfers (positions of 2 GB and more), eject, Control and Status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "disk/driver_fixture.h"

namespace driver_test {
namespace {

// Drives the emulated floppy driver as the Macintosh would: a test names a path in
// KESTROVA_FLOPPY, calls open_floppy and then sony_open, fills the parameter block with set_prime
// or set_request, and checks result codes, guest memory and the calls recorded in traps. The order
// matters, since open_floppy settles what backs the drive and sony_open announces a drive only if
// that worked. An empty file gives a drive with no disk in it, a missing or unsuitable one gives
// no drive. Byte 3 of the drive's status record follows the disk in and out.
constexpr uint32_t unit_table = 0x5000;

std::vector<std::string> alerts;

class SonyDriver : public DriverTest {
  protected:
    void SetUp() override {
        // The list is shared by the whole file because the callback below captures nothing, so
        // texts from an earlier test must be dropped here.
        DriverTest::SetUp();
        alerts.clear();
        disk_alert = [](const char *text) { alerts.push_back(text); };
        write_long(0x11C, unit_table);
        // Entry 4 of a table of four-byte entries, the slot for driver reference number -5. Open
        // is expected to copy it to entry 1, at unit_table + 4.
        write_long(unit_table + 0x10, 0x00ABCDEF);
    }
    void TearDown() override {
        // The environment belongs to the process, so a name left set would reach the next test.
        unsetenv("KESTROVA_FLOPPY");
        DriverTest::TearDown();
    }

    // The floppy is a file of the given bytes (none: no such device).
    void open_with_floppy(const std::vector<uint8_t> *disk) {
        const std::string floppy = path("floppy");
        // With a null pointer nothing is written, and the variable names a path that does not
        // exist.
        if (disk) write_file(floppy, *disk);
        setenv("KESTROVA_FLOPPY", floppy.c_str(), 1);
        open_floppy();
        ASSERT_EQ(call(sony_open), 0);
    }

    uint32_t status() const { return sony_vars + 74; }
};

TEST_F(SonyDriver, OpenWithADisk) {
    const std::vector<uint8_t> disk = patterned(819200);
    // All flag bits start set so that the cleared ones show: 0x4FFF at the end is 0xFFFF without
    // bits 15, 13 and 12 (0xB000).
    write_word(dce + 4, 0xFFFF);
    open_with_floppy(&disk);
    EXPECT_EQ(read_long(0x134), sony_vars);
    EXPECT_EQ(read_long(sony_vars), dce);
    EXPECT_EQ(read_long(unit_table + 4), 0x00ABCDEFu);
    EXPECT_EQ(read_byte(dce + 7), 2u);
    // Status records are 66 bytes apart, 74 + 66 = 140. The array counts from 0, so index 1 is the
    // record after drive 1's.
    EXPECT_EQ(sony_drives[1].status, sony_vars + 140);
    // The drive number is in the high word and the driver's reference number, 0xFFFB or -5, in the
    // low one. The queue element lies inside the status record at offset 6, so bytes 12 to 15
    // below hold the same two numbers.
    EXPECT_EQ(traps.drives, (std::vector<drive_added>{{1u << 16 | 0xFFFB, status() + 6}}));
    const uint8_t expected[26] = {0, 0,    0x80, 1, 1, 0xFF, 0,    0, 0, 0,    0,    0,    0,
                                  1, 0xFF, 0xFB, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    for (uint32_t i = 0; i < sizeof expected; i++)
        EXPECT_EQ(read_byte(status() + i), expected[i]) << "status byte " << i;

    set_request(0, 65);
    EXPECT_EQ(call(sony_control), 0);
    // Event 7 is the Macintosh disk-inserted event, with the drive number as its message. The
    // periodic call, code 65, posts it for a disk that was already in at Open.
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 1}}));
    EXPECT_EQ(read_word(dce + 4), 0x4FFFu);
}

TEST_F(SonyDriver, WithoutADeviceThereIsNoDrive) {
    testing::internal::CaptureStderr();
    open_with_floppy(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open the floppy " + path("floppy") + ": No such file or directory.\n");
    EXPECT_TRUE(traps.drives.empty());
    // -64 means that there is no such drive, for number 0 as well. A drive that exists but is
    // empty gives -65 instead.
    for (const uint16_t drive : {1, 2, 0}) {
        set_prime(drive, true, buffer, 512, 0);
        EXPECT_EQ(call(sony_prime), -64);
    }
    set_request(0, 65);
    EXPECT_EQ(call(sony_control), 0);
    EXPECT_TRUE(traps.events.empty());
}

// Only a disk device or an image file serves as the floppy: a FIFO (with
// or without a writer) or a character device is let go at once with its
// line, and there is no drive, as without a device.
TEST_F(SonyDriver, WhatIsNeitherADiskDeviceNorAFileIsRefused) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("written fifo").c_str(), 0600), 0);
    // On Linux, opening a FIFO with O_RDWR does not wait for a peer and counts as a writer, so the
    // descriptor stays open until the loop is done.
    const int writer = open(path("written fifo").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    std::filesystem::create_directory(path("folder"));
    // The folder has its own text because opening a directory for writing fails with EISDIR before
    // its type can be looked at.
    const struct {
        std::string floppy, says;
    } cases[] = {
        {path("fifo"), "not a block device or a regular file"},
        {path("written fifo"), "not a block device or a regular file"},
        {"/dev/null", "not a block device or a regular file"},
        {"/dev/zero", "not a block device or a regular file"},
        {path("folder"), std::strerror(EISDIR)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.floppy);
        // Starts each case with an empty record, so a drive added by an earlier case cannot be
        // taken for this one's.
        traps = {};
        setenv("KESTROVA_FLOPPY", c.floppy.c_str(), 1);
        testing::internal::CaptureStderr();
        open_floppy();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Cannot open the floppy " + c.floppy + ": " + c.says + ".\n");
        // Checked before sony_open: the refusal belongs to open_floppy, which must not keep the
        // descriptor.
        EXPECT_EQ(sony_drives[0].fd, -1);
        ASSERT_EQ(call(sony_open), 0);
        EXPECT_TRUE(traps.drives.empty());
        set_prime(1, true, buffer, 512, 0);
        EXPECT_EQ(call(sony_prime), -64);
        close_floppy();
    }
    close(writer);
}

TEST_F(SonyDriver, ADiskInsertedLaterIsMountedOnRequestOnce) {
    const std::vector<uint8_t> none;
    open_with_floppy(&none);
    EXPECT_EQ(traps.drives.size(), 1u);
    EXPECT_EQ(read_byte(status() + 3), 0u);
    set_prime(1, true, buffer, 512, 0);
    EXPECT_EQ(call(sony_prime), -65);
    set_request(1, 5);
    EXPECT_EQ(call(sony_control), -65);

    check_floppy_insert(1);
    EXPECT_TRUE(traps.events.empty()) << "no disk yet";
    write_file(path("floppy"), patterned(737280));
    // Three checks must give one event: drive 2 is not the floppy, and the repeat for drive 1
    // finds a disk that is already known.
    check_floppy_insert(2);
    check_floppy_insert(1);
    check_floppy_insert(1);
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 1}}));
    EXPECT_EQ(read_byte(status() + 3), 1u);
    // Uses the transfer set up before the insertion, so the very request that gave -65 now
    // succeeds.
    EXPECT_EQ(call(sony_prime), 0);
    EXPECT_EQ(read_byte(buffer + 7), pattern(7));
}

TEST_F(SonyDriver, WritesAndReadsReachTheDevice) {
    const std::vector<uint8_t> disk = patterned(819200);
    open_with_floppy(&disk);
    for (uint32_t i = 0; i < 1024; i++)
        write_byte(buffer + i, 0x77);
    set_prime(1, false, buffer, 1024, 2048);
    EXPECT_EQ(call(sony_prime), 0);
    EXPECT_EQ(actual_count(), 1024u);
    EXPECT_EQ(position(), 3072u);
    // The read covers disk bytes 1536 to 3071 and straddles the start of the write at 2048: offset
    // 511 is the last old byte, 2047, and offset 512 the first new one.
    set_prime(1, true, buffer + 0x1000, 1536, 1536);
    EXPECT_EQ(call(sony_prime), 0);
    EXPECT_EQ(read_byte(buffer + 0x1000 + 511), pattern(2047));
    EXPECT_EQ(read_byte(buffer + 0x1000 + 512), 0x77u);
    // Reads past the end of the disk are short.
    set_prime(1, true, buffer, 1024, 819200 - 512);
    // 818688 + 1024 is 512 past the end. The error comes with the count and position of what was
    // still transferred.
    EXPECT_EQ(call(sony_prime), -19);
    EXPECT_EQ(actual_count(), 512u);
    EXPECT_EQ(position(), 819200u);
    // A plain file stands for a disk of its size: a write never grows it.
    for (uint32_t i = 0; i < 1024; i++)
        write_byte(buffer + i, 0x77);
    // The short read put disk bytes into the first half of the buffer, hence the refill before
    // this write.
    set_prime(1, false, buffer, 1024, 819200 - 512);
    EXPECT_EQ(call(sony_prime), -20);
    EXPECT_EQ(actual_count(), 512u);
    // In 32 bits 0xFFFFFF00 + 512 wraps to 0x100, which would look like a place inside the disk.
    // Nothing may be written.
    set_prime(1, false, buffer, 512, 0xFFFFFF00);
    EXPECT_EQ(call(sony_prime), -20);
    EXPECT_EQ(actual_count(), 0u);
    close_floppy();
    const std::vector<uint8_t> after = read_file(path("floppy"));
    ASSERT_EQ(after.size(), 819200u);
    EXPECT_EQ(after[2048], 0x77);
    EXPECT_EQ(after[819199], 0x77);
}

TEST_F(SonyDriver, PositionsOfTwoGigabytesAndMoreAreFarIntoTheDisk) {
    const std::string floppy = path("floppy");
    const int fd = open(floppy.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const uint8_t marker[4] = {0xCA, 0xFE, 0xF0, 0x0D};
    ASSERT_EQ(pwrite(fd, patterned(512).data(), 512, 0), 512);
    // Writing beyond the end leaves a hole, so the file is 0x80000004 bytes long without its
    // middle being written.
    ASSERT_EQ(pwrite(fd, marker, 4, 0x80000000LL), 4);
    close(fd);
    setenv("KESTROVA_FLOPPY", floppy.c_str(), 1);
    open_floppy();
    ASSERT_EQ(call(sony_open), 0);
    // As a signed 32-bit number this position would be negative. The four marker bytes come back
    // as one big-endian long.
    set_prime(1, true, buffer, 4, 0x80000000);
    EXPECT_EQ(call(sony_prime), 0);
    EXPECT_EQ(read_long(buffer), 0xCAFEF00Du);
    EXPECT_EQ(position(), 0x80000004u);
    // This would be -1 if signed; it must count as a place past the end, not as one before the
    // start.
    set_prime(1, true, buffer, 4, 0xFFFFFFFF);
    EXPECT_EQ(call(sony_prime), -19);
    EXPECT_EQ(actual_count(), 0u);
}

TEST_F(SonyDriver, EjectTellsTheUserAndTheDiskIsGone) {
    const std::vector<uint8_t> disk = patterned(819200);
    open_with_floppy(&disk);
    set_request(1, 7);
    EXPECT_EQ(call(sony_control), 0);
    EXPECT_EQ(alerts, (std::vector<std::string>{"The floppy disk was 'ejected'."}));
    EXPECT_EQ(read_byte(status() + 3), 0u);
    // The same eject request again: with no disk left it fails, and the user is not told twice.
    EXPECT_EQ(call(sony_control), -65);
    EXPECT_EQ(alerts.size(), 1u);
    set_prime(1, true, buffer, 512, 0);
    EXPECT_EQ(call(sony_prime), -65);
    // "Mount Floppy Disk" finds the disk again.
    check_floppy_insert(1);
    // Ejecting left the file in place, so the check can find it and the pending read works again.
    EXPECT_EQ(traps.events, (std::vector<event_posted>{{7, 1}}));
    EXPECT_EQ(call(sony_prime), 0);
}

TEST_F(SonyDriver, ControlAndStatusCodes) {
    const std::vector<uint8_t> disk = patterned(819200);
    open_with_floppy(&disk);
    struct code_case {
        bool status;
        uint16_t drive, code;
        int32_t result;
        uint32_t param_long; // the long at csParam afterwards
    };
    // Control codes 8 and 9 succeed even for drive 9, which does not exist, while code 5 and
    // status code 8 on drive 2 give -64.
    const code_case cases[] = {
        {false, 1, 1, 0, 0},
        {false, 9, 8, 0, 0},
        {false, 9, 9, 0, 0},
        {false, 1, 5, 0, 0},
        {false, 1, 6, -44, 0},
        {false, 1, 21, -17, 0},
        {false, 1, 22, -17, 0},
        {false, 1, 23, 0, 0x00040000},
        {false, 1, 0x5343, -44, 0},
        {false, 1, 99, -17, 0},
        {false, 2, 5, -64, 0},
        {true, 1, 10, 0, 0xFFFFFFFF},
        {true, 1, 0x4456, 0, 0x04100000},
        {true, 1, 0x5343, 0, 0x22000000},
        {true, 1, 99, -18, 0},
        {true, 2, 8, -64, 0},
    };
    for (const code_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.status ? "status " : "control ") << c.code << " drive " << c.drive);
        // Cleared for each case, so a 0 in the table shows that no result from the case before was
        // left there.
        write_long(pb + 28, 0);
        set_request(c.drive, c.code);
        EXPECT_EQ(call(c.status ? sony_status : sony_control), c.result);
        EXPECT_EQ(read_long(pb + 28), c.param_long);
    }

    const uint32_t list = 0x20000;
    set_request(1, 6);
    // The word at pb + 28 is the room in the list, counted in entries, and the long after it
    // points to the list. No room is a parameter error and the list stays as it was.
    write_word(pb + 28, 0);
    write_long(pb + 30, list);
    EXPECT_EQ(call(sony_status), -50);
    EXPECT_EQ(read_long(list), 0u);
    // The same word goes in as the room, 2, and comes back as the number of entries filled in, 1.
    write_word(pb + 28, 2);
    EXPECT_EQ(call(sony_status), 0);
    EXPECT_EQ(read_word(pb + 28), 1u);
    EXPECT_EQ(read_long(list), 2880u);
    EXPECT_EQ(read_long(list + 4), 0xD2120050u);

    set_request(1, 8);
    EXPECT_EQ(call(sony_status), 0);
    for (uint32_t i = 0; i < 22; i++)
        EXPECT_EQ(read_byte(pb + 28 + i), read_byte(status() + i)) << i;
}

TEST_F(SonyDriver, AFloppyAnotherProcessWritesIsNotWritten) {
    const std::vector<uint8_t> disk = patterned(819200);
    write_file(path("floppy"), disk);
    const int other = open(path("floppy").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // Such a lock belongs to the open file description, not to the process, so this test can play
    // the other program itself. The zero length from the braces covers the file to its end.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &range), 0);
    testing::internal::CaptureStderr();
    // The helper writes the file once more; the lock is advisory and does not stop that.
    open_with_floppy(&disk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path("floppy") +
                  " is in use by another Kestrova: the Macintosh gets it write-protected.\n");
    set_prime(1, false, buffer, 512, 0);
    // The refused write reports write protection and transfers nothing, while the read below still
    // works.
    EXPECT_EQ(call(sony_prime), -44);
    EXPECT_EQ(actual_count(), 0u);
    set_prime(1, true, buffer, 512, 0);
    EXPECT_EQ(call(sony_prime), 0);
    close_floppy();
    close(other);
    EXPECT_TRUE(read_file(path("floppy")) == disk);
}

} // namespace
} // namespace driver_test
