// Host-call dispatch. The services arrive with their subsystems.
#include <cstdio>
#include <cstdlib>

#include "cpu/newcpu.h"
#include "macservices/macservices.h"

void hostcall_dispatch(uint16_t selector) {
    if (selector > 18) {
        std::fputs("Internal error. Giving up.\n", stderr);
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

void install_machine_hooks() {
    cpu_hooks.hostcall = hostcall_dispatch;
    cpu_hooks.interrupt_level = via_interrupt_level;
    cpu_hooks.reset = reset_hook;
}
