// The VIA's two interrupt registers through the address map, the raising of
// the two sources from the host side, the interrupt level, and the reset
// hook.
#include <gtest/gtest.h>

#include <thread>

#include "machine_fixture.h"

namespace {

class Via : public MachineTest {};

enum access_kind { READ, WRITE };

struct via_access {
    access_kind kind;
    int size; // 1, 2 or 4 bytes
    uint32_t addr;
    uint32_t value; // written, or expected from a read
};

struct via_case {
    const char *name;
    uint8_t ifr, ier; // before
    std::vector<via_access> accesses;
    uint8_t ifr_after, ier_after;
};

uint32_t read_sized(int size, uint32_t addr) {
    return size == 1 ? read_byte(addr) : size == 2 ? read_word(addr) : read_long(addr);
}

void write_sized(int size, uint32_t addr, uint32_t v) {
    if (size == 1) write_byte(addr, v);
    if (size == 2) write_word(addr, v);
    if (size == 4) write_long(addr, v);
}

TEST_F(Via, RegisterTable) {
    const via_case cases[] = {
        {"writing the flags of a raise clears them all",
         0x82,
         0,
         {{WRITE, 1, 0xEFFBFE, 0x82}},
         0,
         0},
        {"clearing the source alone leaves bit 7",
         0x82,
         0,
         {{WRITE, 1, 0xEFFBFE, 0x02}, {READ, 1, 0xEFFBFE, 0x80}},
         0x80,
         0},
        {"enable bits set with bit 7, cleared without it; bit 7 reads as 1",
         0,
         0,
         {{WRITE, 1, 0xEFFDFE, 0x83}, {WRITE, 1, 0xEFFDFE, 0x01}, {READ, 1, 0xEFFDFE, 0x82}},
         0,
         0x02},
        {"enables read as 1 in bit 7 when none is set", 0, 0, {{READ, 1, 0xEFFDFE, 0x80}}, 0, 0},
        {"the VIA's data register B is not emulated",
         0x82,
         0x03,
         {{READ, 1, 0xEFE1FE, 0}, {WRITE, 1, 0xEFE1FE, 0xFF}},
         0x82,
         0x03},
        {"a word access at a is the byte at a+1",
         0x81,
         0x01,
         {{READ, 2, 0xEFFBFD, 0x81},
          {READ, 2, 0xEFFBFE, 0},
          {READ, 2, 0xEFFDFD, 0x81},
          {WRITE, 2, 0xEFFBFE, 0xFF},
          {WRITE, 2, 0xEFFBFD, 0x01}},
         0x80,
         0x01},
        {"a long access at a is the byte at a+3",
         0x83,
         0,
         {{READ, 4, 0xEFFBFB, 0x83},
          {READ, 4, 0xEFFBFE, 0},
          {WRITE, 4, 0xEFFDFB, 0x82},
          {WRITE, 4, 0xEFFBFB, 0x03}},
         0x80,
         0x02},
        {"a mirror with a non-zero top byte reaches nothing",
         0x82,
         0x02,
         {{READ, 1, 0x01EFFBFE, 0},
          {READ, 1, 0xFFEFFDFE, 0},
          {WRITE, 1, 0x01EFFBFE, 0x82},
          {WRITE, 1, 0xFFEFFDFE, 0x02}},
         0x82,
         0x02},
        {"other addresses of the bank read 0 and drop writes",
         0x82,
         0x02,
         {{READ, 1, 0xEF0000, 0},
          {READ, 1, 0xEFFBFF, 0},
          {READ, 1, 0xEFFFFF, 0},
          {READ, 2, 0xEFFFFE, 0},
          {READ, 4, 0xEFFFFC, 0},
          {WRITE, 1, 0xEFFBFF, 0xFF},
          {WRITE, 4, 0xEFFFFC, 0xFFFFFFFF}},
         0x82,
         0x02},
    };
    for (const via_case &c : cases) {
        SCOPED_TRACE(c.name);
        via_ifr = c.ifr;
        via_ier = c.ier;
        for (const via_access &a : c.accesses) {
            SCOPED_TRACE(testing::Message() << std::hex << a.addr);
            if (a.kind == READ)
                EXPECT_EQ(read_sized(a.size, a.addr), a.value);
            else
                write_sized(a.size, a.addr, a.value);
        }
        EXPECT_EQ(via_ifr.load(), c.ifr_after);
        EXPECT_EQ(via_ier.load(), c.ier_after);
    }
}

// Fetches, translation and range checks as on unmapped addresses; the
// debugger's peek sees the registers.
TEST_F(Via, BankOtherwiseBehavesAsUnmapped) {
    via_ifr = 0x82;
    EXPECT_FALSE(check(0xEFFBFE, 1));
    EXPECT_FALSE(check(0xEF0000, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(xlate(0xEFFBFE), unmapped_area() + 0xFBFE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Your Mac program just did something terribly stupid\n");
    EXPECT_EQ(peek_byte(0xEFFBFE), 0x82);
    EXPECT_EQ(peek_byte(0xEFFDFE), 0x80);
    EXPECT_EQ(peek_byte(0xEFE1FE), 0);
    EXPECT_EQ(via_ifr.load(), 0x82);
}

struct raise_case {
    const char *name;
    void (*raise)();
    uint8_t ier;
    uint8_t ifr_after;
    bool irq_check;
};

TEST_F(Via, RaisingASourceInterruptsOnlyWhenItIsEnabled) {
    const raise_case cases[] = {
        {"60 Hz, nothing enabled", via_raise_60hz, 0x00, 0x82, false},
        {"60 Hz, enabled", via_raise_60hz, 0x02, 0x82, true},
        {"60 Hz, only the second enabled", via_raise_60hz, 0x01, 0x82, false},
        {"one second, enabled", via_raise_1hz, 0x01, 0x81, true},
        {"one second, only 60 Hz enabled", via_raise_1hz, 0x02, 0x81, false},
    };
    for (const raise_case &c : cases) {
        SCOPED_TRACE(c.name);
        via_ifr = 0;
        via_ier = c.ier;
        spcflags.store(0);
        c.raise();
        EXPECT_EQ(via_ifr.load(), c.ifr_after);
        EXPECT_EQ(spcflags.load(), c.irq_check ? uint32_t(SPC_IRQ_CHECK) : 0u);
        EXPECT_EQ(via_interrupt_level(), c.irq_check ? 1 : -1);
    }
}

// A source that is flagged while disabled drives the interrupt level as
// soon as the Macintosh enables it; the write itself asks for no interrupt
// check: only a raise does, or a change of the 68000's mask.
TEST_F(Via, EnablingAFlaggedSourceRaisesTheLevelWithoutACheck) {
    via_raise_60hz();
    EXPECT_EQ(spcflags.load(), 0u);
    write_byte(via_ier_address, 0x82);
    EXPECT_EQ(spcflags.load() & SPC_IRQ_CHECK, 0u);
    EXPECT_EQ(via_interrupt_level(), 1);
    write_byte(via_ifr_address, 0x02);
    EXPECT_EQ(via_interrupt_level(), -1);
}

struct enable_case {
    const char *name;
    std::vector<uint16_t> code;       // at 0x1000, A0 at the enable register
    uint8_t mask;                     // the 68000's interrupt mask before it
    uint32_t first_after, last_after; // the stacked PC of the interrupt
};

// The flagged source is taken once the 68000 looks at its level: when its
// program lowers the mask (as the Macintosh's start-up does after enabling
// its sources), or at the source's next raise, not because of the write.
TEST_F(Via, AFlaggedSourceEnabledIsTakenAtTheNextCheck) {
    const enable_case cases[] = {
        {"the mask lowered after the enable",
         {0x10BC, 0x0082, 0x46FC, 0x2000, 0x4E71, 0x4E71, hostret_opcode}, // MOVE.B #$82,(A0);
         7,                                                                // MOVE #$2000,SR
         0x1006,
         0x100A},
        {"mask already 0: the next raise", {0x10BC, 0x0082, 0x4E71, hostret_opcode}, 0, 0, 0},
    };
    for (const enable_case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_machine_state(stack_top, caller_pc);
        reset_via();
        write_long(0x64, 0x2000); // level 1 autovector
        poke_words(0x2000, {hostret_opcode});
        std::vector<uint16_t> code = c.code;
        for (uint32_t i = 0; i < code.size(); i++)
            write_word(0x1000 + 2 * i, code[i]);
        via_raise_60hz();
        cpu_regs.intmask = c.mask;
        areg(0) = via_ier_address;
        set_pc(0x1000);
        cpu_run(false);
        if (c.first_after) {
            EXPECT_EQ(current_pc(), 0x2002u);
            EXPECT_GE(read_long(stack_top - 4), c.first_after);
            EXPECT_LE(read_long(stack_top - 4), c.last_after);
            continue;
        }
        // Nothing asked the 68000 to look: the program runs to its end.
        const uint32_t end = 0x1000 + 2 * uint32_t(code.size());
        EXPECT_EQ(current_pc(), end);
        EXPECT_EQ(cpu_regs.intmask, 0);
        EXPECT_EQ(via_interrupt_level(), 1);
        poke_words(end, {0x4E71, 0x4E71, hostret_opcode});
        via_raise_60hz();
        cpu_run(false);
        EXPECT_EQ(current_pc(), 0x2002u);
        EXPECT_GE(read_long(stack_top - 4), end);
        EXPECT_LE(read_long(stack_top - 4), end + 4);
    }
}

// With the VIA's bank in it, the machine's map still lets the run's
// relative branches only move the fetch pointer: none has to translate.
TEST_F(Via, TheMachinesMapKeepsBranchesUntranslated) {
    EXPECT_TRUE(bank_map_is_contiguous());
}

// The level-1 interrupt through its autovector, taken at an instruction
// boundary of the loop soon after the raise.
TEST_F(Via, RaisedSourceIsTakenAsALevelOneInterrupt) {
    write_long(0x64, 0x2000); // level 1 autovector
    poke_words(0x2000, {hostret_opcode});
    poke_words(0x1000, {0x4E71, 0x4E71, 0x60FC}); // NOP; NOP; BRA *-2
    cpu_regs.intmask = 0;
    via_ier = 0x02;
    via_raise_60hz();
    set_pc(0x1000);
    cpu_run(false);
    EXPECT_EQ(current_pc(), 0x2002u);
    EXPECT_EQ(cpu_regs.intmask, 1);
    const uint32_t return_address = read_long(stack_top - 4);
    EXPECT_GE(return_address, 0x1002u);
    EXPECT_LE(return_address, 0x1006u);
    EXPECT_EQ(read_word(stack_top - 6), 0x2000u); // the old mask, 0
}

// The front end raises the source on its own thread; a 68000 waiting in
// STOP wakes up for it.
TEST_F(Via, RaiseFromAnotherThreadWakesAStoppedCpu) {
    write_long(0x64, 0x2000);
    poke_words(0x2000, {hostret_opcode});
    poke_words(0x1000, {0x4E72, 0x2000, hostret_opcode}); // STOP #$2000
    via_ier = 0x02;
    set_pc(0x1000);
    std::thread cpu([] { cpu_run(false); });
    while (!(spcflags.load() & SPC_STOPPED))
        std::this_thread::yield();
    via_raise_60hz();
    cpu.join();
    EXPECT_EQ(current_pc(), 0x2002u);
    EXPECT_EQ(read_long(stack_top - 4), 0x1004u); // behind the STOP
}

struct reset_case {
    const char *name;
    uint32_t before;
    bool trace;
    uint32_t after;
};

TEST_F(Via, ResetKeepsOtherThreadsRequestsAndAnArmedTrace) {
    // The debugger, the pause, the pacing and the quit: the requests from
    // other threads.
    constexpr uint32_t requests = SPC_DEBUG_BREAK | SPC_PAUSE | SPC_PACING | SPC_QUIT;
    constexpr uint32_t all = SPC_STOPPED | SPC_IRQ_CHECK | requests | SPC_TRACE_ARMED |
                             SPC_TRACE_DUE | SPC_IRQ_EVAL | SPC_HOSTRET;
    const reset_case cases[] = {
        {"no trace", all, false, requests | SPC_IRQ_CHECK | SPC_IRQ_EVAL},
        {"trace bit set", all, true,
         requests | SPC_IRQ_CHECK | SPC_IRQ_EVAL | SPC_TRACE_ARMED | SPC_TRACE_DUE},
        {"nothing pending", 0, false, 0},
        {"stale trace state without the trace bit", SPC_TRACE_ARMED | SPC_TRACE_DUE, false, 0},
    };
    for (const reset_case &c : cases) {
        SCOPED_TRACE(c.name);
        spcflags.store(c.before);
        cpu_regs.t1 = c.trace;
        write_long(0xCFC, 0x574C5343); // 'WLSC'
        via_ifr = 0x82;
        via_ier = 0x03;
        reset_hook();
        EXPECT_EQ(spcflags.load(), c.after);
        EXPECT_EQ(read_long(0xCFC), 0u);
        EXPECT_EQ(via_ifr.load(), 0x82);
        EXPECT_EQ(via_ier.load(), 0x03);
    }
}

// A traced RESET is traced like any other instruction. The status register
// gets T1 as if the NOP before it had set it, so the RESET is the first
// instruction traced.
TEST_F(Via, TracedResetInstructionTakesItsTraceException) {
    write_long(0x24, 0x2000); // trace vector
    poke_words(0x2000, {hostret_opcode});
    poke_words(0x1000, {0x4E71, 0x4E70, 0x4E71, hostret_opcode}); // NOP; RESET; NOP
    cpu_regs.sr = 0xA700;                                         // T1, S, mask 7
    unpack_sr();
    set_pc(0x1000);
    cpu_run(false);
    EXPECT_EQ(current_pc(), 0x2002u);
    EXPECT_EQ(read_long(stack_top - 4), 0x1004u); // behind the RESET
}

} // namespace
