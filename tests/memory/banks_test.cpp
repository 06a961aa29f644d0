// The address map: rows, mirrors, byte order, strict range checks and the
// spare bytes behind each buffer.
#include <gtest/gtest.h>

#include "memory/memory.h"
#include "memory/memory_fixture.h"

namespace {

class AddressSpace : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        init_memory_once_without_rom();
        for (uint32_t i = 0; i < rom_size; i++)
            mac_rom[i] = uint8_t(i * 7 + 3);
    }
};

TEST_F(AddressSpace, TopByteIsIgnored) {
    const uint32_t b = read_byte(0x400000);
    EXPECT_EQ(b, mac_rom[0]);
    EXPECT_EQ(read_byte(0x01400000), b);
    EXPECT_EQ(read_byte(0xFF400000), b);
    write_long(0x2000, 0xCAFEF00D);
    EXPECT_EQ(read_long(0x7F002000), 0xCAFEF00Du);
}

TEST_F(AddressSpace, RomIgnoresWrites) {
    const uint32_t before = read_word(0x400010);
    write_word(0x400010, 0x1234);
    write_long(0x400010, 0x12345678);
    write_byte(0x400010, 0x12);
    EXPECT_EQ(read_word(0x400010), before);
}

TEST_F(AddressSpace, UnmappedReadsZeroSilently) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_long(0x500000), 0u);
    EXPECT_EQ(read_long(0xF00000), 0u);
    EXPECT_EQ(read_byte(0xEFFBFE), 0u); // VIA, not yet emulated
    write_long(0x500000, 0xFFFFFFFF);
    EXPECT_EQ(read_long(0x500000), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(AddressSpace, BigEndianByteOrderAndOddAddresses) {
    write_long(0x1000, 0x11223344);
    EXPECT_EQ(read_byte(0x1000), 0x11u);
    EXPECT_EQ(read_word(0x1002), 0x3344u);
    EXPECT_EQ(read_word(0x1001), 0x2233u);
    EXPECT_EQ(read_long(0x1001), 0x22334400u);
    EXPECT_EQ(mac_ram[0x1003], 0x44);
}

TEST_F(AddressSpace, CheckIsStrict) {
    struct {
        uint32_t addr, size;
        bool inside;
    } cases[] = {
        {0x3FFFF0, 0x10, false},
        {0x3FFFF0, 0x0F, true},
        {0x500000, 1, false},
        {0x47FFF0, 0x10, false},
        {0x47FFF0, 0x0F, true},
        {0x60FFFF, 0, true},
        {0x60FFFF, 1, false},
        {0xEFFBFE, 1, false},
        // The whole area, and sizes that would wrap around in 32 bits.
        {0x000000, 0x3FFFFF, true},
        {0x000000, 0x400000, false},
        {0x000001, 0x3FFFFE, true},
        {0x000001, 0x3FFFFF, false},
        {0x001000, 0xFFFFF000, false},
        {0x001000, 0xFFFFEFFF, false},
        {0x3FFFFF, 0xFFFFFFFF, false},
        {0x3FFFFF, 0x80000001, false},
        {0x400000, 0x7FFFF, true},
        {0x400000, 0x80000, false},
        {0x400001, 0xFFFFFFFF, false},
        {0x47FFFF, 0xFFFFFFFE, false},
        {0x600000, 0xFFFF, true},
        {0x600000, 0x10000, false},
        {0x600010, 0xFFFFFFF0, false},
        {0xFF3FFFF0, 0x0F, true}, // a mirror
        {0xFF3FFFF0, 0xFFFFFFF0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check(c.addr, c.size), c.inside) << std::hex << c.addr << " " << c.size;
}

TEST_F(AddressSpace, XlateOfMappedAndUnmapped) {
    EXPECT_EQ(xlate(0x3FA700), mac_ram + 0x3FA700);
    EXPECT_EQ(xlate(0x400123), mac_rom + 0x123);
    testing::internal::CaptureStderr();
    const uint8_t *p = xlate(0x610000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Your Mac program just did something terribly stupid\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0); // readable host memory that reads as a zero bus
}

TEST_F(AddressSpace, ScratchBank) {
    write_byte(0x60FFFF, 1);
    EXPECT_EQ(read_byte(0x60FFFF), 1u);
    EXPECT_EQ(read_byte(0x610000), 0u);
}

TEST_F(AddressSpace, AccessesAtTheBufferEndStayInHostMemory) {
    // A long at the last byte reads into the spare bytes, never past them.
    write_long(0x3FFFFF, 0xAABBCCDD);
    EXPECT_EQ(read_byte(0x3FFFFF), 0xAAu);
    EXPECT_TRUE(in_buffer_guard(mac_ram + ram_size));
    EXPECT_FALSE(in_buffer_guard(mac_ram + ram_size - 2));
    EXPECT_TRUE(in_buffer_guard(scratch_mem + scratch_size + buffer_guard - 1));
}

// Writes reach buffer memory inline; near the end of a bank they take the
// row's path. Either way a write keeps exactly its bytes inside the buffer.
TEST_F(AddressSpace, WritesNearBankAndBufferEnds) {
    struct {
        const char *text;
        uint8_t *buffer;
        uint32_t size;
        uint32_t addr;
        int bytes;
        uint32_t value;
        int kept; // bytes of the value that land in the buffer
    } cases[] = {
        {"long across a RAM bank", mac_ram, ram_size, 0x1FFFE, 4, 0x11223344, 4},
        {"word across a RAM bank", mac_ram, ram_size, 0x2FFFF, 2, 0x5566, 2},
        {"long at RAM's last 2 bytes", mac_ram, ram_size, 0x3FFFFE, 4, 0x778899AA, 2},
        {"word at RAM's last byte", mac_ram, ram_size, 0x3FFFFF, 2, 0xBBCC, 1},
        {"long at scratch's last 3 bytes", scratch_mem, scratch_size, 0x60FFFD, 4, 0xDDEEFF01, 3},
    };
    for (const auto &c : cases) {
        const uint32_t offset = c.addr & (c.size - 1);
        if (c.bytes == 4)
            write_long(c.addr, c.value);
        else
            write_word(c.addr, c.value);
        for (int i = 0; i < c.kept; i++)
            EXPECT_EQ(c.buffer[offset + i], uint8_t(c.value >> (8 * (c.bytes - 1 - i)))) << c.text;
        for (uint32_t i = 0; i < buffer_guard; i += 2) {
            EXPECT_EQ(c.buffer[c.size + i], uint8_t(fetch_guard_opcode >> 8)) << c.text;
            EXPECT_EQ(c.buffer[c.size + i + 1], uint8_t(fetch_guard_opcode)) << c.text;
        }
    }
}

int writes_seen;
void counted_write_word(uint32_t, uint32_t) {
    writes_seen++;
}

// Maps a 64 KB buffer of its own at bank, as a buffer row whose word writes
// are only counted; returns the buffer.
uint8_t *counted_buffer;
uint8_t *map_counted_row(uint32_t bank) {
    counted_buffer = allocate_guarded_buffer(0x10000);
    mem_bank row = buffer_row<&counted_buffer, 0xFFFF, true>::row();
    row.write_word = counted_write_word;
    map_banks(row, bank, 1);
    writes_seen = 0;
    return counted_buffer;
}

// RAM below the first bank of another row is reached with no table; the
// row's bank calls the row, RAM above it goes through the bank bases, and
// no span reaches across. Mapping RAM back makes all of it low RAM again.
TEST_F(AddressSpace, ARowOverABankOfRamSplitsLowRamThere) {
    const uint8_t *own = map_counted_row(0x10);
    EXPECT_EQ(low_ram.read_or_byte, 0x100000u);
    write_word(0x0FFFFE, 0x1234);
    write_word(0x100000, 0x5678);
    write_long(0x110000, 0x9ABCDEF0);
    EXPECT_EQ(writes_seen, 1);
    EXPECT_EQ(read_word(0x0FFFFE), 0x1234u);
    EXPECT_EQ(read_long(0x110000), 0x9ABCDEF0u);
    EXPECT_EQ(mac_ram[0x110003], 0xF0);
    write_byte(0x100001, 0x42);
    EXPECT_EQ(own[1], 0x42);
    EXPECT_EQ(read_byte(0x100001), 0x42u);
    EXPECT_EQ(direct_write_span(0x0FFFF0, 0x10), mac_ram + 0xFFFF0);
    EXPECT_EQ(direct_write_span(0x0FFFF0, 0x11), nullptr);
    EXPECT_EQ(direct_read_span(0x0FFFFF, 2), nullptr);

    map_banks(ram_bank, 0x10, 1);
    EXPECT_EQ(low_ram.read_or_byte, ram_size);
    write_word(0x100000, 0x5678);
    EXPECT_EQ(mac_ram[0x100000], 0x56);
    EXPECT_EQ(direct_read_span(0x0FFFFF, 2), mac_ram + 0xFFFFF);
}

// A copy of a buffer row given another operation is called for it again.
TEST(MapBanks, ARowWithOtherOperationsIsCalled) {
    const uint8_t *own = map_counted_row(0x70);
    write_word(0x700010, 0x1234);
    write_byte(0x700012, 0x56);
    EXPECT_EQ(writes_seen, 1);
    EXPECT_EQ(own[0x10], 0);
    EXPECT_EQ(read_byte(0x700012), 0x56u);
    map_banks(unmapped_bank, 0x70, 1);
}

TEST(MapBanks, RepeatsEverySixteenMegabytes) {
    static uint8_t *own;
    own = allocate_guarded_buffer(0x10000);
    map_banks(buffer_row<&own, 0xFFFF, true>::row(), 0x70, 1);
    write_byte(0x700005, 0x5A);
    EXPECT_EQ(own[5], 0x5A);
    EXPECT_EQ(read_byte(0xAB700005), 0x5Au);
    map_banks(unmapped_bank, 0x70, 1);
}

} // namespace
