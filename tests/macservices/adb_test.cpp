// The emulated ADB keyboard and mouse: commands as a table, each run on the
// default devices after a few set-up commands, and the ROM's operation stub
// around the host call.
#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

// The block that A0 points to for a command: its first long is the buffer address, and the stub
// tests put the completion routine at offset 4 and the data area at offset 8.
constexpr uint32_t op_block = 0x2000;
constexpr uint32_t buffer = 0x2100;
// A filler that differs from zero, so a byte the command never wrote can be told from one it set
// to 0.
constexpr uint8_t untouched = 0xEE;

class Adb : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // adb_state is global, so devices moved by one test would still be moved in the next
        // without this.
        adb_state = adb_defaults;
        reset_host_input();
        write_long(op_block, buffer);
    }

    // Runs one command with the buffer holding `data` (the rest untouched);
    // returns the first ten buffer bytes.
    static std::vector<uint8_t> command(uint8_t cmd, std::vector<uint8_t> data = {}) {
        // Pads to ten bytes, or cuts to ten. When data is given, its first byte is the count of
        // the bytes after it, as in {2, 0x09, 0xFE}.
        data.resize(10, untouched);
        poke_bytes(buffer, data);
        dreg(0) = 0xABCD0000 | cmd; // only the low byte is the command
        areg(0) = op_block;
        adb_op();
        return peek_bytes(buffer, 10);
    }
};

constexpr uint8_t U = untouched;

struct adb_step {
    uint8_t cmd;
    std::vector<uint8_t> data;
};

// One row: setup commands run first, then the keys are set, then cmd runs with data in the buffer.
// The reply and the device state are both checked.
struct adb_case {
    const char *name;
    std::vector<adb_step> setup;
    std::vector<uint8_t> host_keys_down;
    uint8_t cmd;
    std::vector<uint8_t> data;
    std::vector<uint8_t> reply; // the ten buffer bytes afterwards
    adb_device_state after;
};

// Talk register 3 has a random low nibble in byte 1; the table expects 0
// there and the test masks it.
TEST_F(Adb, CommandTable) {
    const adb_device_state defaults = adb_defaults;
    // Fields are the mouse's register 3 high byte and handler, the keyboard's register 2 low byte,
    // then its register 3 high byte and handler. In a command byte the high nibble is the address
    // and the low two bits the register: 0x3B is address 3, listen, register 3. Writing 0x09 there
    // turns 0x63 into 0x69, since only the low nibble is the address, and 0xFE leaves the handler
    // at 1.
    const adb_device_state mouse_at_9 = {0x69, 1, 0xFF, 0x62, 5};
    // clang-format off
    const adb_case cases[] = {
        {"reset brings a moved mouse back", {{0x3B, {2, 0x09, 0xFE}}}, {}, 0x00, {}, {U, U, U, U, U, U, U, U, U, U}, defaults},
        {"reset by any address", {{0x3B, {2, 0x09, 0xFE}}}, {}, 0x90, {}, {U, U, U, U, U, U, U, U, U, U}, defaults},
        {"mouse moves to address 9", {}, {}, 0x3B, {2, 0x09, 0xFE}, {2, 0x09, 0xFE, U, U, U, U, U, U, U}, mouse_at_9},
        {"nobody at the mouse's old address", {{0x3B, {2, 0x09, 0xFE}}}, {}, 0x3F, {}, {0, U, U, U, U, U, U, U, U, U}, mouse_at_9},
        {"the moved mouse answers at 9", {{0x3B, {2, 0x09, 0xFE}}}, {}, 0x9F, {}, {2, 0x60, 0x01, U, U, U, U, U, U, U}, mouse_at_9},
        {"mouse handler 4", {}, {}, 0x3B, {2, 0x00, 0x04}, {2, 0, 4, U, U, U, U, U, U, U}, {0x63, 4, 0xFF, 0x62, 5}},
        {"mouse handler 2", {}, {}, 0x3B, {2, 0x00, 0x02}, {2, 0, 2, U, U, U, U, U, U, U}, {0x63, 2, 0xFF, 0x62, 5}},
        {"mouse handler 3 is ignored", {}, {}, 0x3B, {2, 0x00, 0x03}, {2, 0, 3, U, U, U, U, U, U, U}, defaults},
        {"mouse handler 0 sets address and enables", {}, {}, 0x3B, {2, 0xFA, 0x00}, {2, 0xFA, 0, U, U, U, U, U, U, U}, {0x6A, 1, 0xFF, 0x62, 5}},
        {"mouse identification: exactly nine bytes", {}, {}, 0x3D, {}, {8, 0x61, 0x70, 0x70, 0x6C, 0x01, 0x2C, 0x01, 0x03, U}, defaults},
        {"mouse register 3", {}, {}, 0x3F, {}, {2, 0x60, 0x01, U, U, U, U, U, U, U}, defaults},
        {"mouse register 0 has no data", {}, {}, 0x3C, {}, {0, U, U, U, U, U, U, U, U, U}, defaults},
        {"mouse register 2 has no data", {}, {}, 0x3E, {}, {0, U, U, U, U, U, U, U, U, U}, defaults},
        {"mouse flush changes nothing", {}, {}, 0x31, {}, {U, U, U, U, U, U, U, U, U, U}, defaults},
        {"listen to mouse register 1 changes nothing", {}, {}, 0x39, {2, 0x12, 0x34}, {2, 0x12, 0x34, U, U, U, U, U, U, U}, defaults},
        {"keyboard handler 3 is ignored", {}, {}, 0x2B, {2, 0x00, 0x03}, {2, 0, 3, U, U, U, U, U, U, U}, defaults},
        {"keyboard moves to address 7", {}, {}, 0x2B, {2, 0x07, 0xFE}, {2, 7, 0xFE, U, U, U, U, U, U, U}, {0x63, 1, 0xFF, 0x67, 5}},
        {"keyboard handler 0 sets address and enables", {}, {}, 0x2B, {2, 0xFA, 0x00}, {2, 0xFA, 0, U, U, U, U, U, U, U}, {0x63, 1, 0xFF, 0x6A, 5}},
        {"keyboard register 3", {}, {}, 0x2F, {}, {2, 0x60, 0x05, U, U, U, U, U, U, U}, defaults},
        {"keyboard register 0 has no data", {}, {}, 0x2C, {}, {0, U, U, U, U, U, U, U, U, U}, defaults},
        {"keyboard register 2, Caps Lock down", {}, {0x3B}, 0x2E, {}, {2, 0xDF, 0xFF, U, U, U, U, U, U, U}, defaults},
        {"keyboard register 2 echoes the lights written", {{0x2A, {2, 0x55, 0x00}}}, {0x3B}, 0x2E, {}, {2, 0xDF, 0xF8, U, U, U, U, U, U, U}, {0x63, 1, 0x00, 0x62, 5}},
        {"keyboard register 2, the four keys it reports", {{0x2A, {2, 0x00, 0x05}}}, {0x3B, 0x34, 0x0F, 0x22}, 0x2E, {}, {2, 0x9F, 0x3D, U, U, U, U, U, U, U}, {0x63, 1, 0x05, 0x62, 5}},
        {"keyboard register 2, other keys read as released", {}, {0x01, 0x4B, 0x5C}, 0x2E, {}, {2, 0xFF, 0xFF, U, U, U, U, U, U, U}, defaults},
        {"talk to an address nobody has", {}, {}, 0x5C, {}, {0, U, U, U, U, U, U, U, U, U}, defaults},
        {"listen to an address nobody has", {}, {}, 0x5B, {2, 0x09, 0xFE}, {2, 9, 0xFE, U, U, U, U, U, U, U}, defaults},
        {"the mouse answers first when both share an address", {{0x2B, {2, 0x03, 0xFE}}}, {}, 0x3F, {}, {2, 0x60, 0x01, U, U, U, U, U, U, U}, {0x63, 1, 0xFF, 0x63, 5}},
    };
    // clang-format on
    for (const adb_case &c : cases) {
        SCOPED_TRACE(c.name);
        adb_state = adb_defaults;
        for (const adb_step &s : c.setup)
            command(s.cmd, s.data);
        // Rows share one fixture, so keys held by the previous row must be released here.
        for (int i = 0; i < 16; i++)
            prev_key_states[i] = 0;
        for (uint8_t k : c.host_keys_down)
            prev_key_states[k / 8] |= uint8_t(0x80 >> (k % 8));
        std::vector<uint8_t> reply = command(c.cmd, c.data);
        // Any address's talk register 3 ends in 0x0F. The length test leaves out an address nobody
        // answers: there byte 1 is still 0xEE, and masking it to 0xE0 would break the comparison.
        if ((c.cmd & 0x0F) == 0x0F && reply[0] == 2) reply[1] &= 0xF0; // the random nibble
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(adb_state.mouse_reg3_hi, c.after.mouse_reg3_hi);
        EXPECT_EQ(adb_state.mouse_handler, c.after.mouse_handler);
        EXPECT_EQ(adb_state.kbd_reg2_lo, c.after.kbd_reg2_lo);
        EXPECT_EQ(adb_state.kbd_reg3_hi, c.after.kbd_reg3_hi);
        EXPECT_EQ(adb_state.kbd_handler, c.after.kbd_handler);
    }
}

TEST_F(Adb, RegisterThreeNibbleIsFreshAndOnlyTheNibble) {
    bool seen[16] = {};
    for (int i = 0; i < 64; i++) {
        const auto reply = command(0x3F);
        EXPECT_EQ(reply[1] & 0xF0, 0x60);
        seen[reply[1] & 0x0F] = true;
    }
    // A stuck nibble would give one distinct value. 64 draws from 16 values nearly always give far
    // more than 8, so the bound leaves room for chance.
    EXPECT_GE(std::count(std::begin(seen), std::end(seen), true), 8);
}

TEST_F(Adb, ChangesNoRegister) {
    // Each register gets its own pattern, from 0x01010101 to 0x10101010, so an exchange of two
    // registers shows up as well as an overwrite.
    for (int i = 0; i < 16; i++)
        cpu_regs.r[i] = 0x01010101u * uint32_t(i + 1);
    dreg(0) = 0x1234563D;
    areg(0) = op_block;
    // Copied after D0 and A0 are loaded, so the command's own inputs must survive too.
    const cpu_register_file before = cpu_regs;
    adb_op();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(cpu_regs.r[i], before.r[i]) << "register " << i;
}

// The ROM's stub at 0x403880: the host call, then the caller's completion
// routine with A0 = buffer, A1 = routine, A2 = data area, A3 = the ADB base
// and D0 the command as it came.
TEST_F(Adb, OperationStubCallsTheCompletionRoutine) {
    constexpr uint32_t completion = 0x4000, data_area = 0x4800, adb_base = 0x5000;
    install_recorder(completion);
    write_long(0xCF8, adb_base);
    write_long(op_block + 4, completion);
    write_long(op_block + 8, data_area);
    for (int i = 1; i <= 3; i++)
        dreg(i) = 0x1111u * uint32_t(i);
    // The completion routine is to see the ADB base in A3, so this marker shows that the stub
    // gives the caller's A3 back.
    areg(3) = 0x3333;
    dreg(0) = 0x3D;
    areg(0) = op_block;
    EXPECT_EQ(call_68k(0x403880), 0u);
    const auto calls = recorded_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The last four bytes are the start of the buffer as the routine saw it: the identification
    // reply is already there, so the command ran before the call.
    EXPECT_EQ(calls[0], (call_record{buffer, completion, data_area, 0x3D, {8, 0x61, 0x70, 0x70}}));
    EXPECT_EQ(areg(0), op_block);
    EXPECT_EQ(areg(3), 0x3333u);
    EXPECT_EQ(dreg(1), 0x1111u);
    // The stack pointer is back at its start, so the stub left nothing on the stack.
    EXPECT_EQ(areg(7), stack_top);
}

TEST_F(Adb, OperationStubWithoutCompletionRoutineCallsNothing) {
    write_long(op_block + 4, 0);
    dreg(0) = 0x3D;
    areg(0) = op_block;
    // With a zero routine address the stub returns 0xFFFFFFFF, where the test above gets 0.
    EXPECT_EQ(call_68k(0x403880), 0xFFFFFFFFu);
    EXPECT_EQ(read_byte(buffer), 8u); // the command itself was carried out
    EXPECT_EQ(areg(0), op_block);
}

} // namespace
