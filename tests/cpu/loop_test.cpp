// The interpreter loop and exception entry, shown by small 68000 programs in
// RAM: interrupt latency, the STOP wait woken from another thread, trace
// after RTE and on change of flow, nested runs ended by hostret, exception
// frames, and the illegal-instruction path with its message.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cpu_fixture.h"

namespace {

constexpr uint16_t nop = 0x4E71;
constexpr uint16_t raise_irq = 0xFF0D; // hostcall; the test's service raises level 1

constexpr uint32_t irq_handler = 0x3000;
constexpr uint32_t trace_handler = 0x4000;

// The one interrupt source of these tests, on level 1 like the VIA.
std::atomic<bool> irq_pending;
std::atomic<int> level_queries;

int pending_level() {
    level_queries++;
    return irq_pending ? 1 : -1;
}

// A service that raises the interrupt while its instruction runs, as the VIA
// does from the tick.
void raise_interrupt(uint16_t) {
    irq_pending = true;
    spcflags_set(SPC_IRQ_CHECK);
}

class LoopTest : public CpuTest {
  protected:
    void SetUp() override {
        CpuTest::SetUp();
        irq_pending = false;
        level_queries = 0;
        cpu_hooks.interrupt_level = pending_level;
        cpu_hooks.hostcall = raise_interrupt;
        handler_ends_run(25, irq_handler);
        handler_ends_run(9, trace_handler);
    }

    static void place(uint32_t addr, const std::vector<uint16_t> &words) {
        for (size_t i = 0; i < words.size(); i++)
            write_word(addr + 2 * uint32_t(i), words[i]);
    }

    // The vector leads to a handler that only ends the run.
    static void handler_ends_run(int vector, uint32_t handler) {
        write_long(4 * uint32_t(vector), handler);
        write_word(handler, hostret);
    }

    static uint16_t stacked_sr() { return uint16_t(read_word(a(7))); }
    static uint32_t stacked_pc() { return read_long(a(7) + 2); }
};

// Waits (bounded) until the CPU thread sits in the STOP wait.
bool wait_until_stopped() {
    for (int i = 0; i < 5000; i++) {
        if (spcflags_read() & SPC_STOPPED) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// ---- interrupts ----

struct latency_case {
    const char *text;
    uint16_t sr;
    std::vector<uint16_t> program;
    uint32_t stacked;
};

// The pass after the raising instruction turns the check into an
// evaluation; the interrupt is taken after exactly one more instruction.
TEST_F(LoopTest, InterruptIsTakenOneInstructionAfterItsCheck) {
    const latency_case cases[] = {
        {"raised while an instruction runs",
         0x2000,
         {raise_irq, 0, nop, nop, nop, hostret},
         0x1006},
        {"masked, then asked again by the SR load that lowers the mask",
         0x2700,
         {raise_irq, 0, nop, nop, 0x46FC, 0x2000, nop, nop, hostret},
         0x100E},
    };
    for (const auto &c : cases) {
        SetUp();
        set_sr(c.sr);
        spcflags.store(0);
        place(code, c.program);
        set_pc(code);
        run_to_hostret();
        EXPECT_EQ(current_pc(), irq_handler + 2) << c.text;
        EXPECT_EQ(a(7), 0x8000u - 6) << c.text;
        EXPECT_EQ(stacked_pc(), c.stacked) << c.text;
        EXPECT_EQ(stacked_sr(), 0x2000u) << c.text << ": the frame keeps the old mask";
        EXPECT_EQ(cpu_regs.intmask, 1) << c.text;
    }
}

// With the mask at 1, the same level stays pending but is not taken again.
TEST_F(LoopTest, InterruptAtTheMaskIsNotTakenAgain) {
    set_sr(0x2000);
    spcflags.store(0);
    place(code, {raise_irq, 0, nop, nop, hostret});
    place(irq_handler, {nop, nop, nop, hostret});
    set_pc(code);
    run_to_hostret();
    EXPECT_EQ(current_pc(), irq_handler + 8);
    EXPECT_EQ(a(7), 0x8000u - 6);
    EXPECT_TRUE(irq_pending);
    EXPECT_GE(level_queries, 2);
}

TEST_F(LoopTest, StopWaitsForAnInterruptFromAnotherThread) {
    place(code, {0x4E72, 0x2000, hostret}); // STOP #0x2000
    set_pc(code);
    std::atomic<bool> raised{false};
    std::thread tick([&] {
        if (wait_until_stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        raised = true;
        irq_pending = true;
        spcflags_signal(SPC_IRQ_CHECK);
    });
    run_to_hostret();
    const bool woken_by_the_tick = raised;
    tick.join();
    EXPECT_TRUE(woken_by_the_tick);
    EXPECT_EQ(current_pc(), irq_handler + 2);
    EXPECT_EQ(stacked_pc(), code + 4) << "the instruction after the STOP";
    EXPECT_EQ(stacked_sr(), 0x2000u);
    EXPECT_EQ(spcflags_read() & SPC_STOPPED, 0u);
}

// With every level masked, neither an interrupt nor a debugger break ends
// the wait; only the shutdown's quit request does, leaving the CPU stopped.
TEST_F(LoopTest, StopWithEverythingMaskedWaitsUntilQuit) {
    place(code, {0x4E72, 0x2700, hostret}); // STOP #0x2700
    set_pc(code);
    std::atomic<bool> quit_sent{false};
    std::thread shutdown([&] {
        wait_until_stopped();
        irq_pending = true;
        spcflags_signal(SPC_IRQ_CHECK);
        spcflags_signal(SPC_DEBUG_BREAK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        quit_sent = true;
        cpu_request_quit();
    });
    cpu_run(true);
    const bool ended_by_quit = quit_sent;
    shutdown.join();
    EXPECT_TRUE(ended_by_quit);
    EXPECT_EQ(current_pc(), code + 4);
    EXPECT_EQ(a(7), 0x8000u) << "no interrupt frame";
    EXPECT_NE(spcflags_read() & SPC_STOPPED, 0u);
    EXPECT_GE(level_queries, 2) << "the interrupt request was looked at";
}

// A debugger stop reaches a 68000 that waits in STOP with every interrupt
// masked; after the debugger, it waits in STOP again and does not run on.
TEST_F(LoopTest, ADebuggerStopReachesAStoppedCpuThatThenStaysStopped) {
    place(code, {0x4E72, 0x2700, 0x7001, hostret}); // STOP #0x2700; MOVEQ #1,D0
    set_pc(code);
    static std::atomic<int> debugger_stops;
    debugger_stops = 0;
    cpu_hooks.debugger = [] {
        debugger_stops++;
        debugger_active = false; // the debugger's g
    };
    std::thread other([&] {
        wait_until_stopped();
        debugger_active = true;
        spcflags_signal(SPC_DEBUG_BREAK);
        for (int ms = 0; debugger_stops == 0 && ms < 2000; ms++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cpu_request_quit();
    });
    cpu_run(true);
    other.join();
    EXPECT_EQ(debugger_stops, 1);
    EXPECT_EQ(d(0), 0u) << "the instruction after STOP ran";
    EXPECT_NE(spcflags_read() & SPC_STOPPED, 0u);
}

// A pause that comes while the 68000 waits in STOP is held in the wait: the
// run does not end, the 68000 stays stopped through it, and the interrupt
// that comes after the pause ends the wait as it would have without it.
TEST_F(LoopTest, APauseInStopIsHeldInTheWait) {
    place(code, {0x4E72, 0x2000, hostret}); // STOP #0x2000
    set_pc(code);
    std::atomic<bool> held{false};
    std::thread other([&] {
        wait_until_stopped();
        cpu_set_paused(true);
        for (int ms = 0; !cpu_held() && ms < 2000; ms++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held = cpu_held() && (spcflags_read() & SPC_STOPPED);
        cpu_set_paused(false);
        // The interrupt comes after the wait has taken the resume (on a
        // loaded host the 68000's thread may see both at once otherwise).
        for (int ms = 0; (spcflags_read() & SPC_PAUSE) && ms < 2000; ms++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        irq_pending = true;
        spcflags_signal(SPC_IRQ_CHECK);
    });
    cpu_run_inner(); // one run: it ends at the handler's hostret, not at the pause
    other.join();
    EXPECT_TRUE(held) << "the pause held the 68000 in STOP";
    EXPECT_NE(spcflags_read() & SPC_HOSTRET, 0u) << "the run ended before the interrupt";
    EXPECT_EQ(current_pc(), irq_handler + 2);
    EXPECT_EQ(stacked_pc(), code + 4);
    cpu_set_paused(false);
}

// ---- trace ----

// RTE sets T1; the instruction at the returned-to address runs, then the
// trace exception stacks its successor.
TEST_F(LoopTest, TraceAfterRteFollowsTheFirstInstructionThere) {
    a(7) = 0x8000 - 6;
    write_word(0x8000 - 6, 0xA700);
    write_long(0x8000 - 4, 0x2000);
    place(code, {0x4E73}); // RTE
    place(0x2000, {nop, nop, hostret});
    set_pc(code);
    run_to_hostret();
    EXPECT_EQ(current_pc(), trace_handler + 2);
    EXPECT_EQ(a(7), 0x8000u - 6);
    EXPECT_EQ(stacked_pc(), 0x2002u);
    EXPECT_EQ(stacked_sr(), 0xA700u) << "the frame keeps T1";
    EXPECT_EQ(cpu_regs.t1, 0);
    EXPECT_EQ(spcflags_read() & (SPC_TRACE_ARMED | SPC_TRACE_DUE), 0u);
}

// A trace handler that logs each stacked PC at (A5)+ and returns:
// MOVE.L (2,A7),(A5)+; RTE.
constexpr uint32_t trace_log = 0x5000;
constexpr uint32_t trap_handler = 0x5800;

struct trace_rule_case {
    const char *text;
    std::vector<uint16_t> program; // at code, ended by the run's hostret
    std::vector<uint32_t> traced;  // the stacked PCs, in order
    uint32_t d0 = 0, d1 = 0;
};

// The 68000 traces every instruction that began with T1 set: one that clears
// T1 too, an RTE that returns to T1 clear too, and an instruction that takes
// an exception of its own (TRAP, TRAPV, CHK, division by zero), whose trace
// follows its exception entry and stacks the handler's first instruction.
TEST_F(LoopTest, EveryInstructionThatBeginsWithT1IsTraced) {
    const trace_rule_case cases[] = {
        {"MOVE #$A700,SR; NOP; MOVE #$2700,SR; NOP",
         {0x46FC, 0xA700, nop, 0x46FC, 0x2700, nop, hostret},
         {code + 6, code + 10}},
        {"RTE to T1 clear", {0x46FC, 0xA700, 0x4E73}, {0x2000}},
        {"TRAP #0", {0x46FC, 0xA700, 0x4E40}, {trap_handler}},
        {"TRAPV with V set", {0x46FC, 0xA702, 0x4E76}, {trap_handler}},
        {"TRAPV with V clear",
         {0x46FC, 0xA700, 0x4E76, 0x46FC, 0x2700, hostret},
         {code + 6, code + 10}},
        {"CHK.W D1,D0 out of bounds", {0x46FC, 0xA700, 0x4181}, {trap_handler}, 0xFFFF, 5},
        {"DIVU.W D1,D0 by zero", {0x46FC, 0xA700, 0x80C1}, {trap_handler}, 7, 0},
        {"DIVS.W #0,D0", {0x46FC, 0xA700, 0x81FC, 0x0000}, {trap_handler}, 7, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        place(trace_handler, {0x2AEF, 0x0002, 0x4E73});
        for (int vector : {5, 6, 7, 32})
            write_long(4 * uint32_t(vector), trap_handler);
        write_word(trap_handler, hostret);
        // The frame the RTE case returns through: SR $2700, PC $2000.
        write_word(0x8000 - 6, 0x2700);
        write_long(0x8000 - 4, 0x2000);
        a(7) = 0x8000 - 6;
        write_word(0x2000, hostret);
        a(5) = trace_log;
        d(0) = c.d0;
        d(1) = c.d1;
        set_sr(0x2700);
        place(code, c.program);
        set_pc(code);
        run_to_hostret();
        std::vector<uint32_t> traced;
        for (uint32_t at = trace_log; at < a(5) && traced.size() < 8; at += 4)
            traced.push_back(read_long(at));
        EXPECT_EQ(traced, c.traced) << c.text;
    }
}

// A STOP that begins with T1 set is traced, and the trace ends the stop, as
// on the 68000: with every interrupt masked, the trace handler runs at once.
// (Were the stop kept, only the watchdog's quit would end the run.)
TEST_F(LoopTest, ATracedStopEndsInTheTrace) {
    for (const uint16_t new_sr : {0xA700, 0x2700}) {
        SetUp();
        place(trace_handler, {0x2AEF, 0x0002, 0x4E73}); // log the stacked PC, RTE
        a(5) = trace_log;
        place(code, {0x46FC, 0xA700, 0x4E72, new_sr, hostret}); // MOVE #$A700,SR; STOP
        set_sr(0x2700);
        set_pc(code);
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            for (int ms = 0; !done && ms < 3000; ms++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!done) cpu_request_quit();
        });
        run_to_hostret();
        done = true;
        watchdog.join();
        EXPECT_FALSE(cpu_quit) << std::hex << new_sr << ": the STOP waited on";
        EXPECT_EQ(a(5), trace_log + 4) << std::hex << new_sr;
        EXPECT_EQ(read_long(trace_log), code + 8) << std::hex << new_sr;
        EXPECT_EQ(current_pc(), code + 10) << std::hex << new_sr;
        cpu_quit = false;
    }
}

// The fetch guard behind a buffer is no instruction: stepping with T1 set
// from RAM's last word on into the next bank traces every instruction once.
TEST_F(LoopTest, TheFetchGuardIsNotTraced) {
    constexpr uint32_t start = 0x3FFFF0;
    place(trace_handler, {0x2AEF, 0x0002, 0x4E73});
    a(5) = trace_log;
    std::vector<uint16_t> program = {0x46FC, 0xA700}; // MOVE #$A700,SR
    std::vector<uint32_t> expected;
    for (uint32_t at = start + 4; at < 0x400000 + 2 * buffer_tail_bytes; at += 2) {
        program.push_back(nop);
        expected.push_back(at + 2);
    }
    program.push_back(hostret);
    place(start, program);
    set_sr(0x2700);
    set_pc(start);
    run_to_hostret();
    std::vector<uint32_t> traced;
    for (uint32_t at = trace_log; at < a(5) && traced.size() < 64; at += 4)
        traced.push_back(read_long(at));
    EXPECT_EQ(traced, expected);
}

struct flow_trace_case {
    const char *text;
    std::vector<uint16_t> instruction; // placed after a NOP
    uint16_t ccr;
    uint32_t d0;
    bool traced;
};

// T0 traces only instructions that will transfer control; the trace is
// decided before the instruction from its opcode and the live state.
TEST_F(LoopTest, TraceOnChangeOfFlow) {
    constexpr uint32_t at = code + 2;
    constexpr uint32_t target = at + 2 + 0x10;
    const flow_trace_case cases[] = {
        {"taken BEQ.B", {0x6710}, 0x04, 0, true},
        {"BEQ.B not taken", {0x6710}, 0x00, 0, false},
        {"BRA.W", {0x6000, 0x0010}, 0x00, 0, true},
        {"BSR.B", {0x6110}, 0x00, 0, true},
        {"JMP (A0)", {0x4ED0}, 0x00, 0, true},
        {"DBF with D0.W = 1 branches", {0x51C8, 0x0010}, 0x00, 1, true},
        {"DBF with D0.W = 0 falls through", {0x51C8, 0x0010}, 0x00, 0x10000, false},
        {"DBT does not branch", {0x50C8, 0x0010}, 0x00, 5, false},
        {"NOP", {nop}, 0x00, 0, false},
        {"ADDQ.W #1,(A0) is no DBcc", {0x5250}, 0x04, 1, false},
        {"SEQ D0 is no DBcc", {0x57C0}, 0x00, 1, false},
    };
    for (const auto &c : cases) {
        SetUp();
        const uint32_t next = at + 2 * uint32_t(c.instruction.size());
        place(code, {nop});
        place(at, c.instruction);
        write_word(next, hostret);
        write_word(target, hostret);
        a(0) = target;
        d(0) = c.d0;
        set_sr(uint16_t(0x6700 | c.ccr)); // S and T0
        set_pc(code);
        run_to_hostret();
        if (c.traced) {
            EXPECT_EQ(current_pc(), trace_handler + 2) << c.text;
            EXPECT_EQ(stacked_pc(), target) << c.text;
        } else {
            EXPECT_EQ(current_pc(), next + 2) << c.text;
        }
    }
}

// ---- runs and hostret ----

// A native service that calls into 68000 code, as call_68k does: a nested
// run that its own hostret ends.
void call_into_68k(uint16_t) {
    const uint32_t back = current_pc();
    set_pc(0x3000);
    cpu_run(false);
    set_pc(back);
}

TEST_F(LoopTest, HostretEndsTheInnermostRun) {
    cpu_hooks.hostcall = call_into_68k;
    place(code, {0xFF0D, 0x0001, 0x7005, hostret}); // hostcall; MOVEQ #5,D0
    place(0x3000, {0x7203, hostret});               // MOVEQ #3,D1
    set_pc(code);
    cpu_run(true);
    EXPECT_EQ(d(1), 3u);
    EXPECT_EQ(d(0), 5u);
    EXPECT_EQ(current_pc(), code + 8) << "the outermost run ends after its hostret";
    EXPECT_EQ(spcflags_read() & SPC_HOSTRET, 0u);
}

// Every request from outside the 68000 has a bit of its own, and each ends
// the inner run at the next boundary: the loop around it then sees which.
TEST_F(LoopTest, EachRequestFromOutsideEndsTheInnerRunAfterOneInstruction) {
    for (uint32_t request : {SPC_DEBUG_BREAK, SPC_PAUSE, SPC_PACING, SPC_QUIT}) {
        SCOPED_TRACE(request);
        place(code, {nop, nop, hostret});
        set_pc(code);
        spcflags_set(request);
        cpu_run_inner();
        EXPECT_EQ(current_pc(), code + 2);
        EXPECT_EQ(spcflags_read() & SPC_LEAVE_RUN, 0u);
    }
}

TEST_F(LoopTest, DebuggerBreakEndsTheInnerRunAfterOneInstruction) {
    place(code, {nop, nop, hostret});
    set_pc(code);
    spcflags_set(SPC_DEBUG_BREAK);
    cpu_run_inner();
    EXPECT_EQ(current_pc(), code + 2);
    EXPECT_EQ(spcflags_read() & SPC_DEBUG_BREAK, 0u);
}

TEST_F(LoopTest, ResetLoadsStackAndPcFromTheRom) {
    int resets = 0;
    static int *counter;
    counter = &resets;
    cpu_hooks.reset = [] { (*counter)++; };
    cpu_hooks.reset_vectors = 0x400000; // where the machine keeps them
    write_long(0x400000, 0x00401234);
    write_long(0x400004, 0x00402000);
    set_sr(0x8010); // user mode, T1, X
    cpu_regs.usp = 0x3000;
    cpu_regs.isp = 0x8000;
    spcflags.store(SPC_STOPPED);
    cpu_reset();
    EXPECT_EQ(a(7), 0x00401234u);
    EXPECT_EQ(current_pc(), 0x00402000u);
    EXPECT_EQ(cpu_regs.s, 1);
    EXPECT_EQ(cpu_regs.t1, 0);
    EXPECT_EQ(cpu_regs.intmask, 7);
    EXPECT_EQ(flag_x, 1) << "X survives a reset";
    EXPECT_EQ(cpu_regs.usp, 0x3000u);
    EXPECT_EQ(spcflags_read(), 0u);
    EXPECT_EQ(resets, 1);
}

// ---- exception frames ----

struct frame_case {
    const char *text;
    uint16_t sr;
    uint32_t a7; // the active stack before
    uint32_t frame_at;
};

TEST_F(LoopTest, ExceptionFrameOnTheSupervisorStack) {
    const frame_case cases[] = {
        {"from user mode", 0x0004, 0x3000, 0x7FFA},
        {"from supervisor mode", 0x2004, 0x6000, 0x5FFA},
        {"trace bit saved, cleared live", 0xA004, 0x6000, 0x5FFA},
        {"M saved, cleared live", 0x3004, 0x6000, 0x5FFA},
    };
    for (const auto &c : cases) {
        SetUp();
        write_long(32 * 4, 0x5000);
        cpu_regs.usp = 0x3000;
        cpu_regs.isp = 0x8000;
        a(7) = 0x8000;
        set_sr(c.sr);
        a(7) = c.a7;
        place(code, {0x4E40}); // TRAP #0
        set_pc(code);
        step();
        EXPECT_EQ(a(7), c.frame_at) << c.text;
        EXPECT_EQ(stacked_sr(), c.sr) << c.text;
        EXPECT_EQ(stacked_pc(), code + 2) << c.text;
        EXPECT_EQ(current_pc(), 0x5000u) << c.text;
        EXPECT_EQ(sr(), uint16_t((c.sr & 0x071F) | 0x2000)) << c.text;
        EXPECT_EQ(cpu_regs.usp, 0x3000u) << c.text;
        EXPECT_EQ(spcflags_read() & (SPC_TRACE_ARMED | SPC_TRACE_DUE), 0u) << c.text;
    }
}

TEST_F(LoopTest, InterruptEntryRaisesTheMask) {
    set_sr(0x2000);
    set_pc(code);
    spcflags.store(0);
    enter_interrupt(1);
    EXPECT_EQ(stacked_sr(), 0x2000u);
    EXPECT_EQ(cpu_regs.intmask, 1);
    EXPECT_EQ(current_pc(), irq_handler);
    EXPECT_NE(spcflags_read() & SPC_IRQ_CHECK, 0u);
}

// ---- words without a handler ----

struct illegal_case {
    uint16_t opcode;
    uint32_t at;
    int vector;
    const char *message;
};

TEST_F(LoopTest, WordsWithoutAHandler) {
    const illegal_case cases[] = {
        {0x4AFC, 0x1000, 4, "Illegal instruction: 4afc at 00001000\n"},
        {0x7100, 0x1000, 4, "Illegal instruction: 7100 at 00001000\n"},
        {0xA9F0, 0x401000, 10, ""},
        {0xF200, 0x1200, 11, ""},
        {0xFFFF, 0x1200, 11, ""},
    };
    for (const auto &c : cases) {
        SetUp();
        write_long(4 * uint32_t(c.vector), 0x5000);
        place(c.at, {c.opcode});
        set_pc(c.at);
        testing::internal::CaptureStderr();
        step();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << std::hex << c.opcode;
        EXPECT_EQ(current_pc(), 0x5000u) << std::hex << c.opcode;
        EXPECT_EQ(stacked_pc(), c.at) << std::hex << c.opcode;
    }
}

// ---- a quit request that arrives while a host call runs 68000 code ----

constexpr uint32_t nested_routine = 0x5000;

// As a native service that calls into 68000 code: push a return to a hostret
// word, run the routine nested, come back. The quit is requested meanwhile.
void service_calling_68k(uint16_t) {
    const uint32_t back = current_pc();
    cpu_request_quit();
    write_word(0x6000, hostret);
    areg(7) -= 4;
    write_long(areg(7), 0x6000);
    set_pc(nested_routine);
    cpu_run(false);
    set_pc(back);
}

TEST_F(LoopTest, QuitDuringANestedRunEndsTheOutermostRunAfterTheHostCall) {
    cpu_hooks.hostcall = service_calling_68k;
    place(nested_routine, {nop, 0x4E75});           // NOP; RTS
    place(code, {0xFF0D, 0x0000, 0x7001, hostret}); // hostcall; MOVEQ #1,D0
    set_pc(code);
    cpu_run(true);
    EXPECT_EQ(d(0), 0u); // the outermost run stopped right after the host call
    EXPECT_EQ(current_pc(), code + 4);
}

} // namespace
