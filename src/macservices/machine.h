// The machine as the CPU core sees it: the hooks that join the devices and
// the services to the 68000.
#pragma once

// Installs the host-call dispatcher, the devices' interrupt level, the reset
// hook, the reset vectors and the addresses of the calls into 68000 code
// into the CPU core.
void install_machine_hooks();

// The RESET line, pulled by the CPU reset and by the RESET instruction.
void reset_hook();
