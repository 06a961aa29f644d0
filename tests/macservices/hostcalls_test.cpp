// Host calls and calls into 68000 code, with small hand-assembled 68000
// programs in RAM. A test hook takes a few selectors of its own (0x7001 and
// up, which are also valid opcodes) and hands every other one to the real
// dispatcher, so that services which call back into 68000 code can be tried.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/machine_state.h"
#include "cpu/newcpu.h"
#include "macservices/machine.h"
#include "macservices/macservices.h"
#include "memory/memory.h"
#include "memory/memory_fixture.h"
#include "platform/diagnostics.h"
#include "platform/options.h"

namespace {

constexpr uint16_t RTS = 0x4E75;
constexpr uint16_t RTE = 0x4E73;
constexpr uint16_t HOSTCALL = 0xFF0D;

// Test selectors, chosen to be valid 68000 opcodes.
constexpr uint16_t SEL_RECORD = 0x7001;     // MOVEQ #1,D0
constexpr uint16_t SEL_CALL_OUTER = 0x7402; // MOVEQ #2,D2
constexpr uint16_t SEL_CALL_INNER = 0x7603; // MOVEQ #3,D3

constexpr uint32_t stack_top = 0x10000;
constexpr uint32_t inner_routine = 0x3000;
constexpr uint32_t middle_routine = 0x2000;

struct service_log {
    std::vector<uint16_t> selectors;
    uint32_t outer_result, inner_result; // what call_68k returned
    uint32_t outer_pc_after, inner_pc_after;
    uint32_t outer_sp_before, outer_sp_after;
};
service_log logged;

void test_hostcall(uint16_t selector) {
    logged.selectors.push_back(selector);
    switch (selector) {
    case SEL_RECORD: break;
    case SEL_CALL_OUTER:
        logged.outer_sp_before = areg(7);
        logged.outer_result = call_68k(middle_routine);
        logged.outer_pc_after = current_pc();
        logged.outer_sp_after = areg(7);
        break;
    case SEL_CALL_INNER:
        logged.inner_result = call_68k(inner_routine);
        logged.inner_pc_after = current_pc();
        break;
    default: hostcall_dispatch(selector);
    }
}

class HostCalls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init_machine_once(); }

    void SetUp() override {
        reset_machine_state(stack_top, 0x0400); // where the native caller pretends to be
        install_machine_hooks();
        cpu_hooks.hostcall = test_hostcall;
        logged = {};
    }

    static void poke_words(uint32_t addr, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            write_word(addr, w);
            addr += 2;
        }
    }
};

TEST_F(HostCalls, SubroutineSeesTheHostretReturnAddressAndOnlyThePcIsRestored) {
    // clang-format off
    poke_words(0x1000, {
        0x2017,                 // MOVE.L (A7),D0: the return address
        0x7211,                 // MOVEQ #$11,D1
        0x74F2,                 // MOVEQ #-14,D2
        0x7E7F,                 // MOVEQ #$7F,D7
        0x207C, 0x0012, 0x3456, // MOVEA.L #$123456,A0
        0x2C7C, 0x00AB, 0xCDEF, // MOVEA.L #$ABCDEF,A6
        0x44FC, 0x0005,         // MOVE #5,CCR: Z and C
        RTS,
    });
    // clang-format on
    const uint32_t d0 = call_68k(0x1000);
    EXPECT_EQ(d0, hostret_address);
    EXPECT_EQ(dreg(0), hostret_address);
    EXPECT_EQ(dreg(1), 0x11u);
    EXPECT_EQ(dreg(2), 0xFFFFFFF2u);
    EXPECT_EQ(dreg(7), 0x7Fu);
    EXPECT_EQ(areg(0), 0x123456u);
    EXPECT_EQ(areg(6), 0xABCDEFu);
    EXPECT_EQ(flag_z, 1);
    EXPECT_EQ(flag_c, 1);
    EXPECT_EQ(areg(7), stack_top);
    EXPECT_EQ(current_pc(), 0x0400u);
    EXPECT_EQ(read_long(stack_top - 4), hostret_address);
}

TEST_F(HostCalls, HostretWordIsRewrittenOnEveryCall) {
    poke_words(0x1000, {0x7009, RTS}); // MOVEQ #9,D0
    // A NOP where hostret belongs, and a hostret behind it so that a call
    // that does not rewrite the word still comes back.
    write_long(hostret_address, 0x4E71FF0E);
    EXPECT_EQ(call_68k(0x1000), 9u);
    EXPECT_EQ(read_word(hostret_address), hostret_opcode);
}

// The word behind 0xFF0D is a selector even when it reads as an opcode, and
// the program goes on two words after the 0xFF0D.
TEST_F(HostCalls, SelectorThatIsAnOpcodeIsStillASelector) {
    // clang-format off
    poke_words(0x1000, {
        HOSTCALL, SEL_RECORD, // as code: MOVEQ #1,D0
        0x7C06,               // MOVEQ #6,D6
        RTS,
    });
    // clang-format on
    dreg(0) = 0xDEADBEEF;
    EXPECT_EQ(call_68k(0x1000), 0xDEADBEEFu);
    EXPECT_EQ(logged.selectors, (std::vector<uint16_t>{SEL_RECORD}));
    EXPECT_EQ(dreg(6), 6u);
}

// As an opcode 18 is ORI.B #imm,(A2): it would take the RTS as its
// immediate, write to memory at A2 and run on past the routine.
TEST_F(HostCalls, BreakpointPrintsAndChangesNoRegister) {
    poke_words(0x1000, {HOSTCALL, HC_BREAKPOINT, RTS});
    areg(2) = 0x5000;
    for (int i = 0; i < 7; i++)
        dreg(i) = 0x1111 * uint32_t(i + 1);
    const cpu_register_file before = cpu_regs;
    testing::internal::CaptureStdout();
    call_68k(0x1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Breakpoint reached\n");
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(cpu_regs.r[i], before.r[i]) << "register " << i;
    EXPECT_EQ(read_byte(0x5000), 0u);
}

TEST_F(HostCalls, NestedCallsReturnAtBothLevels) {
    // clang-format off
    poke_words(0x1000, {
        HOSTCALL, SEL_CALL_OUTER, // runs middle_routine
        0x7A05,                   // MOVEQ #5,D5
        RTS,
    });
    poke_words(middle_routine, {
        0x7201,                   // MOVEQ #1,D1
        HOSTCALL, SEL_CALL_INNER, // runs inner_routine
        0x5281,                   // ADDQ.L #1,D1
        0x2003,                   // MOVE.L D3,D0
        RTS,
    });
    poke_words(inner_routine, {
        0x762A, // MOVEQ #42,D3
        0x70F9, // MOVEQ #-7,D0
        RTS,
    });
    // clang-format on
    EXPECT_EQ(call_68k(0x1000), 42u);
    EXPECT_EQ(logged.inner_result, 0xFFFFFFF9u);
    EXPECT_EQ(logged.inner_pc_after, middle_routine + 6);
    EXPECT_EQ(logged.outer_result, 42u);
    EXPECT_EQ(logged.outer_pc_after, 0x1004u);
    EXPECT_EQ(logged.outer_sp_after, logged.outer_sp_before);
    EXPECT_EQ(dreg(1), 2u);
    EXPECT_EQ(dreg(5), 5u);
    EXPECT_EQ(areg(7), stack_top);
    EXPECT_EQ(current_pc(), 0x0400u);
}

// A stand-in for the ROM's trap dispatcher at 0x402CE6: it returns the trap
// word in D0 and leaves through the frame as the real one does, restoring
// D1, D2 and A2 and returning with RTE.
TEST_F(HostCalls, TrapFrameAndTheTwoBytesItLeavesAlone) {
    const uint32_t rom_offset = trap_dispatch_entry - 0x400000;
    const uint16_t dispatcher[] = {
        0x2002,         // MOVE.L D2,D0
        0x4CDF, 0x0406, // MOVEM.L (SP)+,D1-D2/A2
        0x548F,         // ADDQ.L #2,A7: the word that was never written
        RTE,
    };
    std::vector<uint8_t> saved(mac_rom + rom_offset, mac_rom + rom_offset + sizeof dispatcher);
    for (size_t i = 0; i < std::size(dispatcher); i++) {
        mac_rom[rom_offset + 2 * i] = uint8_t(dispatcher[i] >> 8);
        mac_rom[rom_offset + 2 * i + 1] = uint8_t(dispatcher[i]);
    }
    for (uint32_t a = stack_top - 32; a < stack_top; a++)
        write_byte(a, 0xAA);
    dreg(1) = 0x11111111;
    dreg(2) = 0x22222222;
    areg(2) = 0x00A2A2A2;
    flag_z = flag_c = 1;

    EXPECT_EQ(call_68k_trap(0xA71E), 0xA71Eu);

    std::copy(saved.begin(), saved.end(), mac_rom + rom_offset);
    EXPECT_EQ(read_long(stack_top - 4), hostret_address);
    EXPECT_EQ(read_word(stack_top - 6), 0x2705u); // S, mask 7, Z, C
    EXPECT_EQ(read_word(stack_top - 8), 0xAAAAu);
    EXPECT_EQ(read_long(stack_top - 12), 0x00A2A2A2u);
    EXPECT_EQ(read_long(stack_top - 16), 0x22222222u);
    EXPECT_EQ(read_long(stack_top - 20), 0x11111111u);
    EXPECT_EQ(read_long(stack_top - 24), 0xAAAAAAAAu);
    EXPECT_EQ(dreg(1), 0x11111111u);
    EXPECT_EQ(dreg(2), 0x22222222u);
    EXPECT_EQ(areg(2), 0x00A2A2A2u);
    EXPECT_EQ(areg(7), stack_top);
    EXPECT_EQ(current_pc(), 0x0400u);
}

// Run from a 68000 program, as the ROM would meet them. Output still
// buffered for standard output is written before the process ends; here it
// goes to standard error, behind the message.
TEST_F(HostCalls, SelectorsAboveTheTableEndTheProcess) {
    for (const uint16_t selector : {uint16_t(19), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(selector);
        poke_words(0x1000, {HOSTCALL, selector, RTS});
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                std::fputs("still buffered", stdout);
                call_68k(0x1000);
            },
            testing::ExitedWithCode(internal_error_status),
            "^Internal error\\. Giving up\\.\nstill buffered$");
    }
}

} // namespace
