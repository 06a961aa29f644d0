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
        {0x3FFFF0, 0x10, false}, {0x3FFFF0, 0x0F, true}, {0x500000, 1, false},
        {0x47FFF0, 0x10, false}, {0x47FFF0, 0x0F, true}, {0x60FFFF, 0, true},
        {0x60FFFF, 1, false},    {0xEFFBFE, 1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check(c.addr, c.size), c.inside) << std::hex << c.addr;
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
