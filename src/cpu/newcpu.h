// The 68000 core's table of contents: handler table and interpreter loop,
// exceptions, and the few hooks through which the machine reaches the core.
// The core sees nothing of the machine but the memory accessors and these hooks.
#pragma once

#include <atomic>
#include <cstdint>

#include "cpu/insn_form.h"
#include "cpu/opcode_table.h"
#include "cpu/registers.h"
#include "memory/guest_abi.h"

// ---- hooks the machine installs ----

struct cpu_machine_hooks {
    void (*hostcall)(uint16_t selector); // hostcall 0xFF0D, selector
    int (*interrupt_level)();            // pending level, or -1 for none
    void (*reset)();                     // CPU reset and the RESET instruction
    void (*debugger)();                  // debugger command loop, when active
    uint32_t reset_vectors;              // address of the initial SSP, PC after it
    uint32_t native_return;              // where call_68k returns: a hostret word
    uint32_t trap_entry;                 // call_68k_trap's entry into the trap dispatcher
    void (*slice_done)();                // paced runs: a slice is spent; sleeps out its tick
};

// The emulator's own instructions, F-line words without a handler of their
// own: hostcall (followed by a selector word) runs a native service; hostret
// ends a 68000 routine that native code called.
constexpr uint16_t hostcall_opcode = GUEST_HOSTCALL_OPCODE;
constexpr uint16_t hostret_opcode = GUEST_HOSTRET_OPCODE;

extern cpu_machine_hooks cpu_hooks;

// Hooks of a bare CPU: no host-call services, no interrupts, a reset that only
// clears the special conditions, reset vectors at address 0.
cpu_machine_hooks bare_cpu_hooks();

// ---- newcpu.cpp: tables and the run loop ----

extern cpu_handler opcode_handlers[65536];
// What the run dispatches through: opcode_handlers, except that the most
// frequent forms have handlers specialised on their register numbers.
// Indexed by the raw word (raw_of_opcode).
extern chain_handler fast_handlers[65536];

extern int32_t movem_low_bit[256];
extern int32_t movem_low_bit_rev[256];
extern int32_t movem_clear_low[256];

extern std::atomic<bool> debugger_active;
extern std::atomic<bool> cpu_quit;

#ifdef KESTROVA_COUNT_INSTRUCTIONS
extern uint64_t guest_instructions;
#endif
#ifdef KESTROVA_PROFILE_OPCODES
// Executions of every opcode word, indexed by the raw word as memory holds
// it (raw_of_opcode), and their list in a file: one line per word executed,
// "opcode count mnemonic size source-mode destination-mode representative"
// (hexadecimal opcodes, the mode ids of opcode_table.h), for
// tools/opcode-profile. False when the file cannot be written.
extern uint64_t opcode_executions[65536];
bool write_opcode_profile(const char *path);
#endif

// Handlers jump to the next handler themselves where the compiler turns that
// call into a jump; elsewhere (unoptimised and sanitizer builds) they return
// to the interpreter loop after every instruction.
// ThreadSanitizer's function hooks keep the calls from becoming jumps too,
// so the native stack would grow with every instruction.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTROVA_SANITIZED_BUILD 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&    \
    !defined(KESTROVA_SANITIZED_BUILD)
#define KESTROVA_THREADED_DISPATCH 1
#endif

// The end of every handler: the next instruction at pc through table, or
// back to the loop.
[[gnu::always_inline]] inline void dispatch_next_through(uint8_t *pc, const void *table) {
#ifdef KESTROVA_THREADED_DISPATCH
    const uintptr_t raw = raw_opcode_at(pc);
#ifdef KESTROVA_COUNT_INSTRUCTIONS
    guest_instructions++;
#endif
#ifdef KESTROVA_PROFILE_OPCODES
    opcode_executions[raw]++;
#endif
    static_cast<const chain_handler *>(table)[raw](uint32_t(raw), pc + 2, table);
#else
    (void)pc;
    (void)table;
#endif
}

// The same through dispatch_table as it stands.
[[gnu::always_inline]] inline void dispatch_next_at(uint8_t *pc) {
    dispatch_next_through(pc, dispatch_table.load(std::memory_order_relaxed));
}

// The end of a handler that moved the fetch pointer itself (a relative
// transfer): in the chain the next handler takes it in a register; returning
// to the loop, the loop takes it from cpu_regs.pc_host.
[[gnu::always_inline]] inline void continue_through(uint8_t *pc, const void *table) {
#ifndef KESTROVA_THREADED_DISPATCH
    cpu_regs.pc_host = pc;
#endif
    dispatch_next_through(pc, table);
}
[[gnu::always_inline]] inline void continue_at(uint8_t *pc) {
    continue_through(pc, dispatch_table.load(std::memory_order_relaxed));
}

// The same, from cpu_regs.pc_host.
[[gnu::always_inline]] inline void dispatch_next() {
    dispatch_next_at(cpu_regs.pc_host);
}

void build_cpu_tables();
// After a change to opcode_handlers (the debugger's breakpoint check): the
// run's table follows it, with the specialised handlers standing in only
// where an opcode still has its own handler. Every run also remakes it when
// the bank map has changed since and relative transfers must now translate
// their targets, or may chain again (see branch_from).
void refresh_fast_handlers();
void cpu_reset();
// Runs until a hostret ends the run (true) or a quit request does (false).
// A quit ends nested runs too, so that the host calls waiting for them give
// up; the outermost run (may_quit) also catches the unwinding of those calls.
bool cpu_run(bool may_quit);
void cpu_run_inner();

// The core's run state at power-on, before cpu_reset reads the vectors:
// every register 0 (the fetch pointer too: set_pc or cpu_reset before a
// run), no special condition, no quit, debugger stop or pause requested,
// all out. The tables and the machine's hooks stay. Only while no run is
// going on.
void reset_cpu_state();

// From another thread: ends every run at the next instruction boundary,
// also out of a STOP wait. A host call whose 68000 routine is abandoned so
// gives up at once (cpu_shutdown_unwind), before it can finish anything.
void cpu_request_quit();

// Thrown by call_68k and call_68k_trap when the shutdown abandoned their
// routine; only the outermost run catches it. Never thrown for a guest fault.
struct cpu_shutdown_unwind {};

// ---- newcpu.cpp: pacing and pause, from any thread ----

// Instructions per slice when the 68000 is paced, 0 when it runs all out.
// All out runs the loop without a counter; a paced run counts down a slice
// and calls cpu_hooks.slice_done when it is spent.
void cpu_set_pacing(uint32_t slice);
uint32_t cpu_pacing();

// Pause stops the 68000 at the next instruction boundary, as a debugger stop
// does, until it is resumed or the emulator quits.
void cpu_set_paused(bool paused);
bool cpu_paused();
// True once the paused 68000 is held: its registers and memory may then be
// read from another thread until it is resumed.
bool cpu_held();

// ---- native_calls.cpp ----

// Runs the 68000 subroutine at addr until its RTS, nested inside the current
// host call, and returns D0. Only the PC is restored: the registers are what
// the subroutine left. Past call_68k_depth_limit nested calls the routine is
// not run: a one-line message, nothing changes, D0 is returned as it is.
uint32_t call_68k(uint32_t addr);
constexpr int call_68k_depth_limit = 64;

// Runs a Macintosh OS trap through the ROM's trap dispatcher, as call_68k.
uint32_t call_68k_trap(uint16_t trap_word);

// ---- exceptions.cpp ----

void enter_exception(int vector);
// The exception of an instruction that has run (TRAP, TRAPV, CHK, a
// division by zero): a trace due for the instruction is taken after it, as
// the 68000 takes it, before the handler's first instruction, which the
// trace frame stacks.
void enter_trap_exception(int vector);
void enter_interrupt(int level);
void illegal_opcode_handler(uint32_t opcode);
// The two as the run chains to them.
void illegal_opcode_chain(uint32_t raw, uint8_t *pc, const void *table);
void fetch_guard_chain(uint32_t raw, uint8_t *pc, const void *table);
// Bound to fetch_guard_opcode: continues a fetch that ran off its buffer at
// the next 68000 address; anywhere else the word is an F-line opcode.
void fetch_guard_handler(uint32_t opcode);

// Raises the privilege violation of a supervisor-only instruction in user
// mode: the stacked PC is the instruction's own address.
void privilege_violation();
