// The handler table, CPU reset and the interpreter loop. The hot path is in
// the handlers: each ends with one 16-bit fetch through the host pointer and
// one indexed indirect jump through dispatch_table, indexed by the word as
// memory holds it; the loop runs only when a
// special condition may be set, and everything rare hides behind that word.
#include "cpu/newcpu.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "cpu/conditions.h"
#include "platform/diagnostics.h"

int32_t movem_low_bit[256];
int32_t movem_low_bit_rev[256];
int32_t movem_clear_low[256];
std::atomic<bool> debugger_active;
std::atomic<bool> cpu_quit;
#ifdef KESTROVA_COUNT_INSTRUCTIONS
uint64_t guest_instructions;
#endif
#ifdef KESTROVA_PROFILE_OPCODES
uint64_t opcode_executions[65536];

bool write_opcode_profile(const char *path) {
    FILE *f = std::fopen(path, "w");
    if (!f) return false;
    for (uint32_t op = 0; op < 65536; op++) {
        const uint64_t n = opcode_executions[raw_of_opcode(op)];
        if (n == 0) continue;
        const opcode_info &r = opcode_info_table[op];
        const char *name = "ILLEGAL";
        for (const mnemonic_name *m = mnemonic_names; m->name[0]; m++)
            if (m->id == int(r.mnemonic)) {
                name = m->name;
                break;
            }
        std::fprintf(f, "%04x %llu %s %u %u %u %x\n", unsigned(op),
                     static_cast<unsigned long long>(n), name, unsigned(r.size),
                     unsigned(r.src_mode), unsigned(r.dst_mode),
                     unsigned(r.representative < 0 ? op : uint32_t(r.representative)));
    }
    return std::fclose(f) == 0;
}
#endif

namespace {

// The next instruction is not begun: its word goes back, and the handler
// chain returns to the interpreter loop.
void poll_handler([[maybe_unused]] uint32_t raw, uint8_t *pc, const void *) {
    cpu_regs.pc_host = pc - 2;
#ifdef KESTROVA_COUNT_INSTRUCTIONS
    guest_instructions--;
#endif
#ifdef KESTROVA_PROFILE_OPCODES
    opcode_executions[raw]--;
#endif
}

constexpr std::array<chain_handler, 65536> every_entry_polls() {
    std::array<chain_handler, 65536> t{};
    for (auto &h : t)
        h = poll_handler;
    return t;
}

} // namespace

const std::array<chain_handler, 65536> poll_handlers = every_entry_polls();
std::atomic<const chain_handler *> dispatch_table{poll_handlers.data()};

namespace {

void no_hostcall(uint16_t) {
    internal_error();
}
int no_interrupt() {
    return -1;
}
void clear_special_conditions() {
    spcflags.store(0);
}
void no_debugger() {
    debugger_active = false;
}

} // namespace

cpu_machine_hooks bare_cpu_hooks() {
    return {no_hostcall, no_interrupt, clear_special_conditions, no_debugger, 0, 0, 0};
}

cpu_machine_hooks cpu_hooks = bare_cpu_hooks();

bool test_condition(int cond) {
    switch (cond & 15) {
    case 0: return test_condition<0>();
    case 1: return test_condition<1>();
    case 2: return test_condition<2>();
    case 3: return test_condition<3>();
    case 4: return test_condition<4>();
    case 5: return test_condition<5>();
    case 6: return test_condition<6>();
    case 7: return test_condition<7>();
    case 8: return test_condition<8>();
    case 9: return test_condition<9>();
    case 10: return test_condition<10>();
    case 11: return test_condition<11>();
    case 12: return test_condition<12>();
    case 13: return test_condition<13>();
    case 14: return test_condition<14>();
    default: return test_condition<15>();
    }
}

static void build_movem_tables() {
    for (int b = 0; b < 256; b++) {
        if (b == 0) {
            movem_low_bit[b] = 8;
            movem_low_bit_rev[b] = -1;
            movem_clear_low[b] = 0;
            continue;
        }
        int low = 0;
        while (!(b & (1 << low)))
            low++;
        movem_low_bit[b] = low;
        movem_low_bit_rev[b] = 7 - low;
        movem_clear_low[b] = b & (b - 1);
    }
}

// Everything the decoder derives was derived at build time, the handler
// tables included (handler_list.cpp).
void build_cpu_tables() {
    build_movem_tables();
    diag_print(diag_out, "Building CPU table...\n");
    if (!opcode_info_table) opcode_info_table = built_opcode_info;
}

namespace {

// A handler put into opcode_handlers from outside (the debugger's check),
// as the run chains to it.
void call_own_handler(uint32_t raw, uint8_t *pc, const void *) {
    cpu_regs.pc_host = pc;
    const uint32_t opcode = opcode_of_raw(raw);
    opcode_handlers[opcode](opcode);
}

// Bcc, BRA, BSR, DBcc and JSR d16(PC): their chained handlers only move the
// fetch pointer.
constexpr uint32_t jsr_pc_relative_opcode = 0x4EBA;
bool is_relative_transfer(uint32_t op) {
    return (op & 0xF000) == 0x6000 || (op & 0xF0F8) == 0x50C8 || op == jsr_pc_relative_opcode;
}

// The bank map that the run's table was last made for, and whether its
// relative transfers chain (as the table starts) or go through the opcodes'
// own handlers, which translate their targets.
uint32_t table_made_for_map = ~0u;
bool relative_transfers_chain = true;

void make_fast_handlers(bool contiguous) {
    table_made_for_map = bank_map_generation;
    relative_transfers_chain = contiguous;
    for (uint32_t op = 0; op < 65536; op++) {
        const uint16_t own = handler_numbers[op], fixed = fixed_handler_numbers[op];
        const cpu_handler h = opcode_handlers[op];
        chain_handler &entry = fast_handlers[raw_of_opcode(op)];
        if (own != no_handler_number && h == handler_list[own].handler &&
            (relative_transfers_chain || !is_relative_transfer(op)))
            entry = fixed != no_handler_number ? fixed_handler_list[fixed].chain
                                               : handler_list[own].chain;
        else if (h == illegal_opcode_handler)
            entry = illegal_opcode_chain;
        else if (h == fetch_guard_handler)
            entry = fetch_guard_chain;
        else
            entry = call_own_handler;
    }
}

// Before a run: the bank map may have changed since.
void follow_bank_map() {
    if (table_made_for_map == bank_map_generation) return;
    const bool contiguous = bank_map_is_contiguous();
    if (contiguous != relative_transfers_chain)
        make_fast_handlers(contiguous);
    else
        table_made_for_map = bank_map_generation;
}

} // namespace

void refresh_fast_handlers() {
    make_fast_handlers(bank_map_is_contiguous());
}

void cpu_reset() {
    auto &c = cpu_regs;
    c.r[15] = read_long(cpu_hooks.reset_vectors);
    set_pc(read_long(cpu_hooks.reset_vectors + 4));
    c.s = 1;
    c.m = 0;
    c.t1 = c.t0 = 0;
    flag_v = flag_n = flag_c = flag_z = 0;
    spcflags.store(0);
    c.intmask = 7;
    c.vbr = 0;
    c.fpcr = c.fpsr = c.fpiar = 0;
    cpu_hooks.reset();
}

void cpu_request_quit() {
    cpu_quit = true;
    spcflags_signal(SPC_QUIT);
}

namespace {

// Accepts the pending interrupt level when it is above the mask. Level 7 is
// the 68000's non-maskable one: taken at mask 7 too (the machine's hook
// reports it once per press, as the chip takes it on its edge).
bool evaluate_interrupt() {
    const int level = cpu_hooks.interrupt_level();
    if (level >= 0 && (level > cpu_regs.intmask || level == 7)) {
        enter_interrupt(level);
        return true;
    }
    return false;
}

std::atomic<bool> pause_requested;

std::atomic<uint32_t> pacing_slice;
// Whether the current run counts slices: a change of pacing makes the run
// end, so that cpu_run_inner picks its loop again.
bool run_is_paced;

bool paced() {
    return pacing_slice.load(std::memory_order_relaxed) && cpu_hooks.slice_done;
}
bool pacing_changed() {
    return paced() != run_is_paced;
}

// Sleeps on the wake-up counter that every request from another thread
// bumps, until the pause ends or the emulator quits.
std::atomic<bool> pause_holding;

void wait_while_paused() {
    // Everything the 68000 did before is visible to whoever sees this.
    pause_holding.store(true, std::memory_order_release);
    for (;;) {
        const uint32_t wakeups = spcflags_wakeups.load();
        if (!pause_requested || cpu_quit) break;
        spcflags_wakeups.wait(wakeups);
    }
    pause_holding.store(false, std::memory_order_release);
}

// Waits for an interrupt after STOP without burning a host core: sleeps on
// the wake-up counter that every bit set by another thread bumps. Only an
// accepted interrupt ends the wait (true), or the shutdown (false). A pause
// and a debugger stop are taken inside it, and it goes on waiting after
// them: what the 68000 sees is the same as if neither had come.
bool stop_wait() {
    while (spcflags_read() & SPC_STOPPED) {
        const uint32_t wakeups = spcflags_wakeups.load();
        const uint32_t f = spcflags_read();
        if (f & (SPC_IRQ_CHECK | SPC_IRQ_EVAL)) {
            spcflags_clear(SPC_IRQ_CHECK | SPC_IRQ_EVAL);
            if (evaluate_interrupt()) spcflags_clear(SPC_STOPPED);
            continue;
        }
        if (cpu_quit) return false;
        // Their requests are spent here, and so is a resume's; only a
        // change of pacing is kept, for the pass after the wait.
        if (pause_requested) {
            spcflags_clear(SPC_PAUSE);
            wait_while_paused();
            continue;
        }
        if (f & SPC_PAUSE) {
            spcflags_clear(SPC_PAUSE);
            continue;
        }
        if (f & SPC_DEBUG_BREAK) {
            spcflags_clear(SPC_DEBUG_BREAK);
            if (debugger_active) cpu_hooks.debugger(); // a step runs nothing: the 68000 is stopped
            continue;
        }
        if ((f & SPC_PACING) && !pacing_changed()) {
            spcflags_clear(SPC_PACING);
            continue;
        }
        spcflags_wakeups.wait(wakeups);
    }
    return true;
}

// Trace on change of flow (T0): only instructions that will transfer control.
bool next_instruction_changes_flow() {
    set_pc(current_pc());
    const uint32_t op = read_word(current_pc());
    switch (op) {
    case 0x4E72:
    case 0x4E74:
    case 0x4E75:
    case 0x4E76:
    case 0x4E77: return true;
    }
    if ((op & 0xFFC0) == 0x4E80 || (op & 0xFFC0) == 0x4EC0) return true;
    if ((op & 0xFF00) == 0x6100) return true;
    if ((op & 0xF000) == 0x6000) return test_condition(int(op >> 8) & 0xF);
    if ((op & 0xF0F8) == 0x50C8) // DBcc; ADDQ/SUBQ and Scc share the line
        return !test_condition(int(op >> 8) & 0xF) && (cpu_regs.r[op & 7] & 0xFFFF) != 0;
    return false;
}

// The special-condition pass; returns true when the inner run must end.
bool special_conditions() {
    if (spcflags_read() & SPC_TRACE_DUE) {
        enter_exception(9);
        spcflags_clear(SPC_STOPPED); // a traced STOP: the trace ends the stop, as on the 68000
    }
    if ((spcflags_read() & SPC_STOPPED) && !stop_wait()) return true;
    if (spcflags_read() & SPC_TRACE_ARMED) {
        const bool due = cpu_regs.t0 ? next_instruction_changes_flow() : cpu_regs.t1 != 0;
        if (due) {
            spcflags_clear(SPC_TRACE_ARMED);
            spcflags_set(SPC_TRACE_DUE);
        }
    }
    if (spcflags_read() & SPC_IRQ_EVAL) {
        spcflags_clear(SPC_IRQ_EVAL);
        evaluate_interrupt();
    }
    if (spcflags_read() & SPC_IRQ_CHECK) {
        spcflags_clear(SPC_IRQ_CHECK);
        spcflags_set(SPC_IRQ_EVAL);
    }
    if (spcflags_read() & SPC_LEAVE_RUN) {
        spcflags_clear(SPC_LEAVE_RUN);
        return true;
    }
    return false;
}

} // namespace

namespace {

#ifdef KESTROVA_THREADED_DISPATCH
// Lets the handlers chain while no special condition is set. Sequentially
// consistent, against spcflags_signal's pair: a bit set from another thread
// either shows here or points the dispatch at poll_handlers after this store.
void open_dispatch() {
    dispatch_table.store(fast_handlers);
    if (spcflags.load() != 0) dispatch_table.store(poll_handlers.data());
}
#endif

// Outside a run every handler returns after its own instruction.
struct dispatch_closer {
    ~dispatch_closer() { dispatch_table.store(poll_handlers.data()); }
};

// What is left of the current slice; the CPU thread's own, shared by nested
// runs so that a host call's 68000 routines count against the same slice.
uint32_t slice_left;

// The loop. Paced, it also counts the slice down; all out it carries no
// counter at all.
template <bool Paced> void run_instructions() {
    for (;;) {
#ifdef KESTROVA_THREADED_DISPATCH
        // Paced, every instruction comes back here to be counted.
        if constexpr (!Paced) open_dispatch();
#endif
        const uint32_t raw = uint32_t(raw_opcode_at(cpu_regs.pc_host));
        cpu_regs.pc_host += 2;
#ifdef KESTROVA_COUNT_INSTRUCTIONS
        guest_instructions++;
#endif
#ifdef KESTROVA_PROFILE_OPCODES
        opcode_executions[raw]++;
#endif
        // All out: and what it chains to.
        fast_handlers[raw](raw, cpu_regs.pc_host, dispatch_table.load(std::memory_order_relaxed));
        if constexpr (Paced) {
            if (__builtin_expect(--slice_left == 0, 0)) {
                cpu_hooks.slice_done();
                slice_left = pacing_slice.load(std::memory_order_relaxed);
                if (slice_left == 0) return; // switched to all out
            }
        }
        const uint32_t f = spcflags_read();
        if (__builtin_expect(f == 0, 1)) continue;
        if (f & SPC_HOSTRET) return;
        if (special_conditions()) return;
    }
}

} // namespace

void cpu_set_pacing(uint32_t slice) {
    pacing_slice = slice;
    spcflags_signal(SPC_PACING); // the run picks its loop again
}

uint32_t cpu_pacing() {
    return pacing_slice;
}

void cpu_set_paused(bool paused) {
    pause_requested = paused;
    spcflags_signal(SPC_PAUSE); // stops at the boundary, or wakes the wait
}

bool cpu_held() {
    return pause_holding.load(std::memory_order_acquire);
}

bool cpu_paused() {
    return pause_requested;
}

void reset_cpu_state() {
    cpu_regs = {};
    condition_codes = {};
    spcflags.store(0);
    cpu_quit = false;
    debugger_active = false;
    pause_requested = false;
    pause_holding = false;
    pacing_slice = 0;
    slice_left = 0;
    dispatch_table.store(poll_handlers.data());
}

void cpu_run_inner() {
    follow_bank_map();
    refresh_buffer_tails();
    const dispatch_closer closer;
    spcflags_clear(SPC_HOSTRET);
    run_is_paced = paced();
    // A run that begins in STOP (after a quit request, or a nested run's
    // routine that stopped) waits first.
    if ((spcflags_read() & SPC_STOPPED) && special_conditions()) return;
    if (run_is_paced) {
        if (slice_left == 0) slice_left = pacing_slice.load(std::memory_order_relaxed);
        run_instructions<true>();
    } else {
        run_instructions<false>();
    }
}

namespace {

bool run_until_hostret_or_quit() {
    for (;;) {
        if (cpu_quit) {
            // Also for the run around a nested one: its next boundary.
            spcflags_set(SPC_QUIT);
            return false;
        }
        if (debugger_active) cpu_hooks.debugger();
        if (pause_requested) {
            wait_while_paused();
            continue; // a quit that ended the pause is taken above
        }
        cpu_run_inner();
        if (spcflags_read() & SPC_HOSTRET) {
            spcflags_clear(SPC_HOSTRET);
            return true;
        }
    }
}

} // namespace

bool cpu_run(bool may_quit) {
    if (!may_quit) return run_until_hostret_or_quit();
    try {
        return run_until_hostret_or_quit();
    } catch (const cpu_shutdown_unwind &) {
        return false; // every host call in between has given up
    }
}
