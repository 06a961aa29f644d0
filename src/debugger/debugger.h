// The built-in debugger: the disassembler and state dump, the command loop on
// the 68000 thread, breakpoints, the Macintosh trap names, and the console
// window that stands in for a terminal when Kestrova starts from the desktop.
// It reads emulated memory only through peek_byte and stops the CPU only
// through SPC_DEBUG_BREAK.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "memory/memory.h"

// A big-endian word of emulated memory, read without side effects.
inline uint16_t peek_word(uint32_t addr) {
    return uint16_t(peek_byte(addr) << 8 | peek_byte(addr + 1));
}

// ---- terminal_output.cpp: what the debugger prints ----

// Text for standard output, buffered; a quit never waits on it (what output
// nobody reads holds back is dropped once cpu_quit is set).
void debug_print(const char *text);
void debug_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes out what is buffered.
void debug_flush();
// From now on each line goes out as it ends, as on a terminal.
void debug_output_by_line();

// ---- disasm.cpp: listing and state dump ----

// Two characters per 68000 condition, T and F padded with a blank.
extern const char *const cond_names[16];

// Prints one operand whose extension words start at the listing position (or
// appends it to out) and moves the position past them. Returns the value of
// an immediate operand, 0 for any other mode.
int32_t format_operand(int reg, int mode, int size, std::string *out);

// Lists count instructions from address, or as many as there are until the
// end of the 32-bit address space, or until the quit; stores the address
// after the last one in next (when not null). The CPU's PC is left as it was.
void disassemble(uint32_t address, uint32_t *next, uint32_t count);

// Prints the register file and the instruction at the PC; stores the address
// of the following instruction in next and prints it (when next is not null).
void dump_state(uint32_t *next);

// ---- trap_names.cpp ----

// The name of the Macintosh OS or Toolbox trap an A-line word calls
// ("_Read"), or null when the number is not in the table.
const char *mac_trap_name(uint16_t word);

// ---- debugger.cpp: the command loop ----

constexpr int pc_history_size = 10000;

extern std::atomic<bool> debugger_requested;
extern std::atomic<bool> skip_active;
extern uint32_t skip_addr;
extern uint32_t pc_history[pc_history_size];
extern int pc_history_pos;
extern int pc_history_start;

// Requests a stop after the instruction now executing; from any thread. A
// second request before the g command is ignored.
void activate_debugger();

// The command loop, run by the interpreter's run loop while debugger_active
// is set; the flags it leaves decide how far the CPU runs.
void debugger_loop();

// No stop requested, no breakpoint, no skip, an empty PC history and no
// command input read ahead. Only while the 68000 does not run.
void reset_debugger_state();

// Line parsing: white space is blanks, tabs and the line end.
uint32_t parse_hex(const char *&cursor);
bool more_input(const char *&cursor);
char next_char(const char *&cursor);

// lines lines of 16 words from address, or as many as there are until the
// end of the 32-bit address space, or until the quit; stores the address
// after the last.
void memory_dump(uint32_t address, uint32_t *next, uint32_t lines);

// ---- breakpoints.cpp ----

constexpr int max_breakpoints = 64;

// False when the table is full; setting one twice keeps one.
bool set_breakpoint(uint32_t address);
bool clear_breakpoint(uint32_t address);
bool breakpoint_at(uint32_t address);
int breakpoint_count();
uint32_t breakpoint_address(int index);
// Also forgets a hit not yet taken and a resume past one.
void clear_all_breakpoints();

// True once the CPU stopped on a breakpoint; reading it clears it.
bool take_breakpoint_hit();
// The instruction the CPU resumes at runs even when a breakpoint is on it.
void resume_past_breakpoint();

// True when opcode has no instruction behind it (the illegal-instruction
// handler takes it), whatever the breakpoints did to the handler table.
bool opcode_is_illegal(uint16_t opcode);

// ---- console.cpp ----

// Connects standard input and output to a terminal window with this title,
// through a relay program of ours and two named pipes; false when that is
// not done within 5 seconds (nothing is left behind but the terminal).
bool open_debug_console(const char *title);
// Why the last open_debug_console failed, as the line on standard error
// says it ("its window did not answer within 5 seconds").
const char *debug_console_failure();
