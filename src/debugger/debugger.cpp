// The debugger's command loop. It runs on the 68000 thread inside the run
// loop, between two instructions: while it waits for a line the emulated
// machine stands still and the window, refresh and tick go on. Commands are
// single characters; numbers are hexadecimal without prefix.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "cpu/newcpu.h"
#include "debugger/debugger.h"

std::atomic<bool> debugger_requested;
std::atomic<bool> skip_active;
uint32_t skip_addr;
uint32_t pc_history[pc_history_size];
int pc_history_pos;
int pc_history_start;

void activate_debugger() {
    skip_active = false;
    if (debugger_requested.exchange(true)) return;
    // Active before the break bit: the run loop looks at debugger_active as
    // soon as the inner run returns.
    debugger_active = true;
    spcflags_signal(SPC_DEBUG_BREAK);
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skip_blanks(const char *&cursor) {
    while (is_blank(*cursor))
        cursor++;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

uint32_t parse_hex(const char *&cursor) {
    skip_blanks(cursor);
    uint32_t value = 0;
    for (int d; (d = hex_digit(*cursor)) >= 0; cursor++)
        value = value * 16 + uint32_t(d);
    return value;
}

bool more_input(const char *&cursor) {
    skip_blanks(cursor);
    return *cursor != '\0';
}

char next_char(const char *&cursor) {
    skip_blanks(cursor);
    const char c = *cursor;
    if (c) cursor++;
    return c;
}

void memory_dump(uint32_t address, uint32_t *next, uint32_t lines) {
    for (uint32_t l = 0; l < lines && !cpu_quit; l++) {
        const uint32_t start = address;
        debug_printf("%08x ", address);
        for (int w = 0; w < 16; w++, address += 2)
            debug_printf("%04x ", peek_word(address));
        debug_print("\n");
        if (address <= start) break; // the line reached the last address
    }
    if (next) *next = address;
    debug_flush();
}

namespace {

// ---- reading command lines ----

// Lines come from standard input as fgets with an 80-byte buffer returns
// them (at most 79 characters; the rest of a longer line is the next one),
// but the wait looks at the quit flag ten times a second, so that a shutdown
// is never held up by a debugger waiting for a line. The end of input is not
// remembered: on a terminal, lines typed after a Ctrl-D are read at the next
// stop.
char pending[256];
size_t pending_length;

bool take_line(char (&line)[80], bool at_end) {
    size_t take = 0;
    bool complete = false;
    while (take < pending_length && take < 79)
        if (pending[take++] == '\n') {
            complete = true;
            break;
        }
    if (take == 79 || (at_end && take > 0)) complete = true;
    if (!complete) return false;
    std::memcpy(line, pending, take);
    line[take] = '\0';
    std::memmove(pending, pending + take, pending_length - take);
    pending_length -= take;
    return true;
}

bool read_command_line(char (&line)[80]) {
    for (;;) {
        if (take_line(line, false)) return true;
        if (cpu_quit) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 100) == 0) continue;
        const ssize_t n =
            read(STDIN_FILENO, pending + pending_length, sizeof pending - pending_length);
        if (n > 0) {
            pending_length += size_t(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The end of input, or a read error: a last line without its
            // newline still counts.
            return take_line(line, true);
        }
    }
}

// ---- commands ----

void record_pc(uint32_t pc) {
    pc_history[pc_history_pos] = pc;
    pc_history_pos = (pc_history_pos + 1) % pc_history_size;
    if (pc_history_pos == pc_history_start)
        pc_history_start = (pc_history_start + 1) % pc_history_size;
}

void show_history(const char *&cursor) {
    const uint32_t count = more_input(cursor) ? parse_hex(cursor) : 10;
    int i = pc_history_pos;
    for (uint32_t n = count; n > 0 && i != pc_history_start; n--)
        i = i == 0 ? pc_history_size - 1 : i - 1;
    for (; i != pc_history_pos; i = (i + 1) % pc_history_size)
        disassemble(pc_history[i], nullptr, 1);
}

constexpr const char *help_title = "          HELP for Kestrova Debugger\n";

void show_help() {
    debug_print(help_title);
    debug_print("         ----------------------------\n\n");
    debug_print("  g: <address>          ");
    debug_print("Start execution at the current address or <address>\n");
    debug_print("  r:                    ");
    debug_print("Dump state of the CPU\n");
    debug_print("  m <address> <lines>:  ");
    debug_print("Memory dump starting at <address>\n");
    debug_print("  d <address> <lines>:  ");
    debug_print("Disassembly starting at <address>\n");
    debug_print("  t:                    ");
    debug_print("Step one instruction\n");
    debug_print("  z:                    ");
    debug_print("Step through one instruction - useful for JSR, DBRA etc\n");
    debug_print("  f <address>:          ");
    debug_print("Step forward until PC == <address>\n");
    debug_print("  H <count>:            ");
    debug_print("Show PC history <count> instructions\n");
    debug_print("  h,?:                  ");
    debug_print("Show this help page\n");
    debug_print("  q:                    ");
    debug_print("Quit the emulator. You don't want to use this command.\n\n");
    debug_print("  b <address>:          ");
    debug_print("Set a breakpoint at <address>, or list the breakpoints\n");
    debug_print("  c <address>:          ");
    debug_print("Clear the breakpoint at <address>\n\n");
}

void breakpoint_command(const char *&cursor) {
    if (more_input(cursor)) {
        const uint32_t address = parse_hex(cursor);
        if (set_breakpoint(address))
            debug_printf("Breakpoint at %08x\n", address & 0xFFFFFF);
        else
            debug_printf("No room for more than %d breakpoints\n", max_breakpoints);
        return;
    }
    if (breakpoint_count() == 0) debug_print("No breakpoints\n");
    for (int i = 0; i < breakpoint_count(); i++)
        debug_printf("Breakpoint at %08x\n", breakpoint_address(i));
}

void clear_command(const char *&cursor) {
    if (!more_input(cursor)) {
        debug_print("Which breakpoint? c <address>\n");
        return;
    }
    const uint32_t address = parse_hex(cursor);
    if (clear_breakpoint(address))
        debug_printf("Breakpoint at %08x cleared\n", address & 0xFFFFFF);
    else
        debug_printf("No breakpoint at %08x\n", address & 0xFFFFFF);
}

// What one stop keeps between its commands.
struct stop_state {
    uint32_t next_pc;     // the instruction after the current one
    uint32_t next_disasm; // where d without an address goes on
    uint32_t next_mem;    // where m without an address goes on
};

void run_on(uint32_t skip_to) {
    skip_addr = skip_to;
    skip_active = true;
    spcflags_set(SPC_DEBUG_BREAK);
}

// Runs one command; true when the CPU is to run now.
bool run_command(char command, const char *&cursor, stop_state &s) {
    switch (command) {
    case 'g':
        if (more_input(cursor)) set_pc(parse_hex(cursor));
        debugger_requested = false;
        debugger_active = false;
        return true;
    case 'r': dump_state(&s.next_pc); return false;
    case 'm': {
        const uint32_t address = more_input(cursor) ? parse_hex(cursor) : s.next_mem;
        const uint32_t lines = more_input(cursor) ? parse_hex(cursor) : 16;
        memory_dump(address, &s.next_mem, lines);
        return false;
    }
    case 'd': {
        const uint32_t address = more_input(cursor) ? parse_hex(cursor) : s.next_disasm;
        const uint32_t lines = more_input(cursor) ? parse_hex(cursor) : 10;
        disassemble(address, &s.next_disasm, lines);
        return false;
    }
    case 't': spcflags_set(SPC_DEBUG_BREAK); return true;
    case 'z': run_on(s.next_pc); return true;
    case 'f': run_on(parse_hex(cursor)); return true;
    case 'H': show_history(cursor); return false;
    case 'h':
    case '?': show_help(); return false;
    case 'q':
        cpu_quit = true;
        debugger_active = false;
        spcflags_set(SPC_QUIT);
        return true;
    case 'b': breakpoint_command(cursor); return false;
    case 'c': clear_command(cursor); return false;
    case '\0': return false; // an empty line: the prompt again
    default:
        // Said, so that a mistyped command is not taken for one that ran.
        if (command >= ' ' && command < 0x7F)
            debug_printf("Unknown command \"%c\" (h or ? shows the help):\n", command);
        else
            debug_printf("Unknown command 0x%02x (h or ? shows the help):\n", uint8_t(command));
        debug_print(help_title);
        return false;
    }
}

} // namespace

void reset_debugger_state() {
    clear_all_breakpoints();
    debugger_requested = false;
    skip_active = false;
    skip_addr = 0;
    pc_history_pos = 0;
    pc_history_start = 0;
    pending_length = 0;
}

void debugger_loop() {
    // A request's break bit that no instruction has consumed yet (the stop
    // came before the first one) must not cut the next run short.
    spcflags_clear(SPC_DEBUG_BREAK);
    // Shutting down: the run loop ends at the next boundary, nothing to show.
    if (cpu_quit) {
        spcflags_set(SPC_QUIT);
        return;
    }
    const bool at_breakpoint = take_breakpoint_hit();
    // A z or f run executes one instruction per call, silently.
    if (skip_active && current_pc() != skip_addr && !at_breakpoint) {
        spcflags_set(SPC_DEBUG_BREAK);
        return;
    }
    skip_active = false;
    record_pc(current_pc());
    if (at_breakpoint) debug_printf("Stopped at breakpoint %08x\n", current_pc() & 0xFFFFFF);
    stop_state s{};
    dump_state(&s.next_pc);
    s.next_disasm = s.next_pc;
    s.next_mem = 0;
    for (;;) {
        debug_print(">");
        debug_flush();
        char line[80];
        const char *cursor = line;
        if (!read_command_line(line) || run_command(next_char(cursor), cursor, s)) {
            resume_past_breakpoint();
            debug_flush();
            return;
        }
    }
}
