// The address map: rows, mirrors, byte order, strict range checks and the
// spare bytes behind each buffer.
#include <gtest/gtest.h>

#include <cstring>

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
        uint8_t tail[buffer_tail_bytes];
        std::memcpy(tail, c.buffer + c.size, sizeof tail);
        if (c.bytes == 4)
            write_long(c.addr, c.value);
        else
            write_word(c.addr, c.value);
        for (int i = 0; i < c.kept; i++)
            EXPECT_EQ(c.buffer[offset + i], uint8_t(c.value >> (8 * (c.bytes - 1 - i)))) << c.text;
        EXPECT_EQ(std::memcmp(tail, c.buffer + c.size, sizeof tail), 0) << c.text;
        for (uint32_t i = buffer_tail_bytes; i < buffer_guard; i += 2) {
            EXPECT_EQ(c.buffer[c.size + i], uint8_t(fetch_guard_opcode >> 8)) << c.text;
            EXPECT_EQ(c.buffer[c.size + i + 1], uint8_t(fetch_guard_opcode)) << c.text;
        }
    }
}

struct across_case {
    const char *text;
    uint32_t addr;
    int bytes;
};

// A word or long whose bytes lie in two banks reads each byte from the bank
// that holds it: RAM's end runs on into the ROM, the ROM's and scratch
// memory's ends into unmapped space (0), at even and odd addresses alike.
TEST_F(AddressSpace, ReadsAcrossABankEndReachTheNextBank) {
    map_banks(ram_bank, 0x00, 64); // the fixture's ROM bytes into RAM's tail
    write_long(0x3FFFFC, 0x11223344);
    write_long(0x60FFFC, 0x55667788);
    const across_case cases[] = {
        {"long at RAM's last word", 0x3FFFFE, 4},     {"long at RAM's last byte", 0x3FFFFF, 4},
        {"long at RAM's last 3 bytes", 0x3FFFFD, 4},  {"word at RAM's last byte", 0x3FFFFF, 2},
        {"long at the ROM's last word", 0x47FFFE, 4}, {"word at the ROM's last byte", 0x47FFFF, 2},
        {"long at scratch's last word", 0x60FFFE, 4}, {"long in a mirror", 0x013FFFFE, 4},
    };
    for (const auto &c : cases) {
        uint32_t expected = 0;
        for (int i = 0; i < c.bytes; i++)
            expected = expected << 8 | read_byte(c.addr + uint32_t(i));
        EXPECT_EQ(c.bytes == 4 ? read_long(c.addr) : read_word(c.addr), expected) << c.text;
    }
    EXPECT_EQ(read_long(0x3FFFFE), 0x33440000u | mac_rom[0] << 8 | mac_rom[1]);
    EXPECT_EQ(read_long(0x60FFFE), 0x77880000u);
}

// A write across a bank's end writes the next bank's bytes through its row:
// scratch memory mapped a second time behind itself takes them.
TEST_F(AddressSpace, WritesAcrossABankEndReachTheNextBank) {
    map_banks(scratch_bank, 0x61, 1);
    write_long(0x60FFFE, 0x11223344);
    write_word(0x60FFFF, 0x5566);
    EXPECT_EQ(scratch_mem[0xFFFE], 0x11);
    EXPECT_EQ(scratch_mem[0xFFFF], 0x55);
    EXPECT_EQ(scratch_mem[0x0000], 0x66);
    EXPECT_EQ(scratch_mem[0x0001], 0x44);
    map_banks(unmapped_bank, 0x61, 1);
    std::memset(scratch_mem, 0, scratch_size);
}

// Every mirror of a bank follows its map as it is now: one reached before a
// map and after it sees the new row, for reads, writes, spans and xlate.
TEST_F(AddressSpace, MirrorsFollowTheBankMap) {
    const uint32_t mirrors[] = {0x01610000, 0x7F610000, 0x80610000, 0xFF610000};
    map_banks(scratch_bank, 0x61, 1);
    for (const uint32_t m : mirrors) {
        write_long(m + 4, m);
        EXPECT_EQ(read_long(0x610004), m) << std::hex << m;
        EXPECT_EQ(read_long(m + 4), m) << std::hex << m;
        EXPECT_EQ(xlate(m + 6), scratch_mem + 6) << std::hex << m;
        EXPECT_EQ(direct_read_span(m + 4, 4), scratch_mem + 4) << std::hex << m;
        EXPECT_EQ(direct_modify_span(m + 4, 4), scratch_mem + 4) << std::hex << m;
    }
    map_banks(unmapped_bank, 0x61, 1);
    for (const uint32_t m : mirrors) {
        write_byte(m + 8, 0x5A);
        EXPECT_EQ(scratch_mem[8], 0) << std::hex << m;
        EXPECT_EQ(read_long(m + 4), 0u) << std::hex << m;
        EXPECT_EQ(direct_write_span(m + 4, 4), nullptr) << std::hex << m;
    }
    std::memset(scratch_mem, 0, scratch_size);
    // The ROM in a mirror: read through it, written nowhere.
    EXPECT_EQ(read_word(0xC0400010), read_word(0x400010));
    write_word(0xC0400010, uint16_t(~read_word(0x400010)));
    EXPECT_EQ(read_word(0xC0400010), read_word(0x400010));
    EXPECT_EQ(direct_write_span(0xC0400010, 2), nullptr);
}

// Behind each buffer the first spare bytes copy what the next 68000
// address reads: the ROM's first bytes behind RAM, 0 behind the ROM.
TEST_F(AddressSpace, TheSpareBytesBehindABufferCopyTheNextBank) {
    refresh_buffer_tails();
    EXPECT_EQ(std::memcmp(mac_ram + ram_size, mac_rom, buffer_tail_bytes), 0);
    for (uint32_t i = 0; i < buffer_tail_bytes; i++)
        EXPECT_EQ(mac_rom[rom_size + i], 0) << i;
    EXPECT_EQ(mac_ram[ram_size + buffer_tail_bytes], uint8_t(fetch_guard_opcode >> 8));
    EXPECT_TRUE(in_buffer_guard(mac_ram + ram_size));
}

int writes_seen;
void counted_write_word(uint32_t, uint32_t) {
    writes_seen++;
}

// Maps a 64 KB buffer of its own at bank, as a buffer row whose word writes
// are only counted; returns the buffer, cleared (one for the whole process:
// the address map keeps every buffer it has seen).
uint8_t *counted_buffer;
uint8_t *map_counted_row(uint32_t bank) {
    if (!counted_buffer) counted_buffer = allocate_guarded_buffer(0x10000);
    std::memset(counted_buffer, 0, 0x10000);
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
    EXPECT_EQ(low_ram.byte_access, 0x100000u);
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
    EXPECT_EQ(low_ram.byte_access, ram_size);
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
    static uint8_t *own; // the row names it; one buffer for every pass
    if (!own) own = allocate_guarded_buffer(0x10000);
    std::memset(own, 0, 0x10000);
    map_banks(buffer_row<&own, 0xFFFF, true>::row(), 0x70, 1);
    write_byte(0x700005, 0x5A);
    EXPECT_EQ(own[5], 0x5A);
    EXPECT_EQ(read_byte(0xAB700005), 0x5Au);
    map_banks(unmapped_bank, 0x70, 1);
}

} // namespace
