// The machine's hooks into the CPU core, and its RESET line.
#include "macservices/machine.h"

#include "cpu/newcpu.h"
#include "cpu/registers.h"
#include "debugger/debugger.h"
#include "macservices/host_input.h"
#include "macservices/interrupts.h"
#include "macservices/macservices.h"
#include "macservices/sound.h"
#include "macservices/via.h"
#include "memory/guest_abi.h"
#include "memory/memory.h"

void install_machine_hooks() {
    cpu_hooks.hostcall = hostcall_dispatch;
    cpu_hooks.interrupt_level = machine_interrupt_level;
    cpu_hooks.reset = reset_hook;
    cpu_hooks.debugger = debugger_loop;
    cpu_hooks.reset_vectors = GUEST_ROM_BASE; // the ROM's first two longs
    cpu_hooks.native_return = hostret_address;
    cpu_hooks.trap_entry = trap_dispatch_entry;
}

// Requests from other threads (a quit, the debugger) and pending interrupt
// evaluations survive a RESET, and so does a trace while the status
// register still has T1 or T0 set: RESET resets the devices, not the
// processor's own state. The VIA registers keep their values (the VIA is
// not on the Macintosh's RESET line).
void reset_hook() {
    uint32_t keep = SPC_LEAVE_RUN | SPC_IRQ_CHECK | SPC_IRQ_EVAL;
    if (cpu_regs.t1 || cpu_regs.t0) keep |= SPC_TRACE_ARMED | SPC_TRACE_DUE;
    spcflags.fetch_and(keep);
    write_long(LM_WARM_START, 0);
    note_mac_system_running(false);
}

void reset_macservices_state() {
    reset_sound();
    reset_via();
    if (mac_rom) init_via(); // its row over the map that reset_memory_state made
    reset_host_input();
    reset_tick_work();
    adb_state = adb_defaults;
    interrupt_switch_pressed = false;
}
