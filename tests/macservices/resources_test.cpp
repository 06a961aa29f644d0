// The resource hook on fixture blocks in RAM, behind a stand-in for the
// Resource Manager routine, and the driver installation with a stand-in for
// the ROM's trap dispatcher.
#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

constexpr uint32_t resource_routine = 0x4000;
constexpr uint32_t handle_cell = 0x3000; // what the routine returns in A0
constexpr uint32_t id_word = 0x3004;
constexpr uint32_t handle = 0x3010;
constexpr uint32_t block = 0x10000; // the resource's data
constexpr uint32_t block_size = 0x100;

constexpr uint16_t NOP = 0x4E71;

std::vector<uint8_t> via_test() {
    return {0x22, 0x78, 0x01, 0xD4, 0x10, 0x11, 0x02, 0x00, 0x00, 0x30};
}

struct placement {
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

struct edit {
    uint32_t offset;
    uint16_t word;
};

struct resource_case {
    const char *name;
    uint32_t type;
    uint16_t id;
    uint32_t handle_returned, master_pointer;
    std::vector<placement> contents;
    std::vector<edit> edits;
};

class ResourceHook : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The routine loads the handle and, like a real one may, changes
        // D3 and the id word: the hook must have read them before.
        // clang-format off
        poke_words(resource_routine, {
            0x2078, uint16_t(handle_cell), // MOVEA.L handle_cell.W,A0
            0x7600,                        // MOVEQ #0,D3
            0x4252,                        // CLR.W (A2)
            0x4E75,                        // RTS
        });
        // clang-format on
        write_long(0x7F0, resource_routine);
    }

    // A block of filler words behind a memory manager header whose size
    // field has flags in its top byte.
    static std::vector<uint8_t> fill_block(const std::vector<placement> &contents) {
        std::vector<uint8_t> b(block_size + 0x20);
        for (size_t i = 0; i < b.size(); i++)
            b[i] = uint8_t(0x5A + i);
        for (const placement &p : contents)
            std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + p.offset);
        write_long(block - 8, 0xC0000000 | block_size);
        poke_bytes(block, b);
        return b;
    }
};

TEST_F(ResourceHook, PatchesOnlyWhatItLooksFor) {
    const uint32_t ptch = resource_type_ptch, lpch = resource_type_lpch;
    const std::vector<uint8_t> store = {0x21, 0xC0, 0x05, 0xF0};
    const std::vector<uint8_t> adb_routine = {0x48, 0xE7, 0x10, 0x30, 0x26, 0x78, 0x0C, 0xF8};
    const resource_case cases[] = {
        {"ptch 34: VIA tests at even offsets lose the word 14 bytes on",
         ptch,
         34,
         handle,
         block,
         {{0x10, via_test()}, {0x32, via_test()}, {0x61, via_test()}},
         {{0x1E, NOP}, {0x40, NOP}}},
        {"ptch 34: stores at even offsets become two NOPs, not at odd ones",
         ptch,
         34,
         handle,
         block,
         {{0x20, store}, {0x81, store}, {0xFC, store}},
         {{0x20, NOP}, {0x22, NOP}, {0xFC, NOP}, {0xFE, NOP}}},
        {"ptch 34: nothing past the block's end",
         ptch,
         34,
         handle,
         block,
         {{block_size, store}, {block_size + 2, via_test()}},
         {}},
        {"ptch 35 is not scanned",
         ptch,
         35,
         handle,
         block,
         {{0x20, store}, {0x10, via_test()}},
         {}},
        {"another type with id 34", 0x434F4445, 34, handle, block, {{0x20, store}}, {}},
        {"ptch 34 with a zero handle", ptch, 34, 0, block, {{0x20, store}}, {}},
        {"ptch 34 with a zero master pointer", ptch, 34, handle, 0, {{0x20, store}}, {}},
        {"lpch 6: both patterns at their fixed offsets",
         lpch,
         6,
         handle,
         block,
         {{0x7E, via_test()}, {0x2C, adb_routine}},
         {{0x8C, NOP}, {0x2C, 0x4EF9}, {0x2E, 0x0040}, {0x30, 0x3880}}},
        {"lpch 6: the patterns elsewhere stay",
         lpch,
         6,
         handle,
         block,
         {{0x80, via_test()}, {0x2E, adb_routine}, {0x20, store}},
         {}},
        {"lpch 6 with a zero master pointer", lpch, 6, handle, 0, {{0x7E, via_test()}}, {}},
        {"lpch 7", lpch, 7, handle, block, {{0x7E, via_test()}, {0x2C, adb_routine}}, {}},
    };
    for (const resource_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected = fill_block(c.contents);
        for (const edit &e : c.edits) {
            expected[e.offset] = uint8_t(e.word >> 8);
            expected[e.offset + 1] = uint8_t(e.word);
        }
        write_long(handle_cell, c.handle_returned);
        write_long(handle, c.master_pointer);
        write_word(id_word, c.id);
        dreg(3) = c.type;
        areg(2) = id_word;
        resource_hook();
        EXPECT_EQ(peek_bytes(block, uint32_t(expected.size())), expected);
        EXPECT_EQ(areg(0), c.handle_returned); // as the routine left it
        EXPECT_EQ(dreg(3), 0u);
    }
}

// A stand-in for the ROM's trap dispatcher at 0x402CE6: it logs the trap
// word, A0, D0 and the long at 18(A0); for DrvrInstall it puts a new device
// control entry's handle into unit table entry 62; then it leaves through
// the frame as the real one does.
constexpr uint32_t trap_log_pointer = 0x3000;
constexpr uint32_t trap_log = 0x3100;
constexpr uint32_t unit_table = 0x5000;
constexpr uint32_t dce_handle = 0x5800;
constexpr uint32_t dce = 0x5900;

// clang-format off
const uint16_t dispatcher[] = {
    0x2678, uint16_t(trap_log_pointer), // MOVEA.L trap_log_pointer.W,A3
    0x26C2,                             // MOVE.L D2,(A3)+
    0x26C8,                             // MOVE.L A0,(A3)+
    0x26C0,                             // MOVE.L D0,(A3)+
    0x26E8, 0x0012,                     // MOVE.L 18(A0),(A3)+
    0x21CB, uint16_t(trap_log_pointer), // MOVE.L A3,trap_log_pointer.W
    0x0C42, 0xA43D,                     // CMPI.W #$A43D,D2
    0x660C,                             // BNE.S leave
    0x2678, 0x011C,                     // MOVEA.L $11C.W,A3
    0x277C, uint16_t(dce_handle >> 16), uint16_t(dce_handle), 0x00F8, // MOVE.L #dce_handle,$F8(A3)
    0x4CDF, 0x0406,                     // leave: MOVEM.L (SP)+,D1-D2/A2
    0x548F,                             // ADDQ.L #2,A7
    0x4E73,                             // RTE
};
// clang-format on

struct trap_record {
    uint32_t trap, a0, d0, name;
    bool operator==(const trap_record &) const = default;
};

void PrintTo(const trap_record &r, std::ostream *os) {
    *os << std::hex << "{trap " << r.trap << ", A0 " << r.a0 << ", D0 " << r.d0 << ", 18(A0) "
        << r.name << '}';
}

class InstallDrivers : public MachineTest {
  protected:
    static constexpr uint32_t rom_offset = trap_dispatch_entry - 0x400000;
    std::vector<uint8_t> saved_rom;

    void SetUp() override {
        MachineTest::SetUp();
        saved_rom.assign(mac_rom + rom_offset, mac_rom + rom_offset + sizeof dispatcher);
        for (size_t i = 0; i < std::size(dispatcher); i++) {
            mac_rom[rom_offset + 2 * i] = uint8_t(dispatcher[i] >> 8);
            mac_rom[rom_offset + 2 * i + 1] = uint8_t(dispatcher[i]);
        }
        write_long(trap_log_pointer, trap_log);
        write_long(0x11C, unit_table);
        write_long(dce_handle, dce);
    }

    void TearDown() override {
        std::copy(saved_rom.begin(), saved_rom.end(), mac_rom + rom_offset);
    }

    static std::vector<trap_record> traps() {
        std::vector<trap_record> out;
        for (uint32_t p = trap_log; p < read_long(trap_log_pointer); p += 16)
            out.push_back({read_long(p), read_long(p + 4), read_long(p + 8), read_long(p + 12)});
        return out;
    }
};

TEST_F(InstallDrivers, OpensTheNamedDriverAndInstallsTheImageDriver) {
    constexpr uint32_t param_block = 0x2000, sony_name = 0x2100;
    areg(0) = param_block;
    areg(1) = sony_name;
    dreg(1) = 0x1111;
    install_drivers();
    const std::vector<trap_record> expected = {
        {0xA000, param_block, 0, sony_name},
        {0xA43D, file_driver_address, 0xFFFFFFC1, read_long(file_driver_address + 18)},
        {0xA029, dce_handle, 0xFFFFFFC1, read_long(dce_handle + 18)},
    };
    EXPECT_EQ(traps(), expected);
    EXPECT_EQ(read_long(unit_table + 0xF8), dce_handle);
    EXPECT_EQ(read_long(dce), file_driver_address);
    EXPECT_EQ(read_word(dce + 4), 0x6F00u);
    EXPECT_EQ(areg(0), param_block);
    EXPECT_EQ(read_long(param_block + 18), 0x434792u);
    EXPECT_EQ(dreg(1), 0x1111u); // the dispatcher's frame gives it back
    EXPECT_EQ(areg(7), stack_top);
    EXPECT_EQ(current_pc(), caller_pc);
}

} // namespace
