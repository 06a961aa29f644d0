// Breakpoints. While none is set the handler table is the CPU's own and the
// interpreter pays nothing. The first breakpoint saves the table and points
// every opcode at one checking handler, which looks the PC up in a bitmap
// filter and, on a hit, takes the fetch back and stops the CPU before the
// instruction runs; otherwise it calls the saved handler. Clearing the last
// breakpoint puts the CPU's table back. Everything here runs on the 68000
// thread (the debugger's commands and the handlers).
#include <cstring>

#include "cpu/newcpu.h"
#include "debugger/debugger.h"

namespace {

uint32_t breakpoints[max_breakpoints];
int count;

// One bit per word address modulo 128 KB: most instructions find their bit
// clear and go straight to their handler.
uint8_t filter[8192];

cpu_handler saved_handlers[65536];
bool installed;

// Set on a hit, taken by the command loop (which says why it stopped).
bool hit;
// The instruction the CPU resumes at after a stop runs unchecked, so that a
// stop on a breakpoint does not stop there again.
bool resuming;

// The 68000 drives 24 address lines: a PC in a mirror of the map is the same
// breakpoint.
uint32_t bus_address(uint32_t address) {
    return address & 0xFFFFFF;
}

uint32_t filter_index(uint32_t address) {
    return (address >> 1) & 0xFFFF;
}

void rebuild_filter() {
    std::memset(filter, 0, sizeof filter);
    for (int i = 0; i < count; i++) {
        const uint32_t f = filter_index(breakpoints[i]);
        filter[f >> 3] |= uint8_t(1 << (f & 7));
    }
}

void checking_handler(uint32_t opcode) {
    const uint32_t pc = current_pc() - 2;
    const uint32_t f = filter_index(pc);
    if (!resuming && (filter[f >> 3] & (1 << (f & 7))) && breakpoint_at(pc)) {
        cpu_regs.pc_host -= 2; // not executed: the stop shows it as the next one
        hit = true;
        debugger_requested = true;
        debugger_active = true;
        spcflags_set(SPC_DEBUG_BREAK);
        return;
    }
    resuming = false;
    saved_handlers[opcode](opcode);
}

void install_checking_handler() {
    if (installed) return;
    std::memcpy(saved_handlers, opcode_handlers, sizeof saved_handlers);
    for (auto &h : opcode_handlers)
        h = checking_handler;
    refresh_fast_handlers();
    installed = true;
}

void remove_checking_handler() {
    if (!installed) return;
    std::memcpy(opcode_handlers, saved_handlers, sizeof saved_handlers);
    refresh_fast_handlers();
    installed = false;
}

} // namespace

bool breakpoint_at(uint32_t address) {
    const uint32_t a = bus_address(address);
    for (int i = 0; i < count; i++)
        if (breakpoints[i] == a) return true;
    return false;
}

bool set_breakpoint(uint32_t address) {
    if (breakpoint_at(address)) return true;
    if (count == max_breakpoints) return false;
    // Kept in address order, for the listing.
    const uint32_t a = bus_address(address);
    int i = count++;
    for (; i > 0 && breakpoints[i - 1] > a; i--)
        breakpoints[i] = breakpoints[i - 1];
    breakpoints[i] = a;
    rebuild_filter();
    install_checking_handler();
    return true;
}

bool clear_breakpoint(uint32_t address) {
    const uint32_t a = bus_address(address);
    for (int i = 0; i < count; i++) {
        if (breakpoints[i] != a) continue;
        std::memmove(&breakpoints[i], &breakpoints[i + 1], sizeof breakpoints[0] * (count - i - 1));
        count--;
        rebuild_filter();
        if (count == 0) remove_checking_handler();
        return true;
    }
    return false;
}

void clear_all_breakpoints() {
    count = 0;
    rebuild_filter();
    remove_checking_handler();
    hit = false;
    resuming = false;
}

int breakpoint_count() {
    return count;
}

uint32_t breakpoint_address(int index) {
    return index >= 0 && index < count ? breakpoints[index] : 0;
}

bool take_breakpoint_hit() {
    const bool was = hit;
    hit = false;
    return was;
}

void resume_past_breakpoint() {
    resuming = true;
}

bool opcode_is_illegal(uint16_t opcode) {
    const cpu_handler h = installed ? saved_handlers[opcode] : opcode_handlers[opcode];
    return h == illegal_opcode_handler;
}
