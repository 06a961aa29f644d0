// The machine as the CPU core sees it: the hooks that join the devices and
// the services to the 68000.
#pragma once

// Installs the host-call dispatcher, the devices' interrupt level, the reset
// hook, the reset vectors and the addresses of the calls into 68000 code
// into the CPU core.
void install_machine_hooks();

// The RESET line, pulled by the CPU reset and by the RESET instruction.
void reset_hook();

// The devices and services at power-on, after reset_memory_state: the VIA
// reset and its row mapped again, no host input handed over, none reported
// to the Macintosh yet, the ADB devices at their default addresses and
// handlers. Parameter RAM and the clock keep their contents, as the
// battery-backed chip does. Only while the 68000 does not run.
void reset_macservices_state();
