// The 68000's interrupt level as the devices drive it.
#pragma once

#include <atomic>

// The highest level any device asks for, or -1 when none does: what the
// CPU's interrupt hook returns. A device with an interrupt output adds its
// level function to the list in interrupts.cpp, and has SPC_IRQ_CHECK set
// whenever its output rises.
int machine_interrupt_level();

// The programmer's interrupt switch, from any thread: one level-7
// interrupt, which the 68000 takes whatever its mask (a system debugger's
// way in). The press waits in interrupt_switch_pressed until the 68000
// looks at the level; a reset forgets it.
extern std::atomic<bool> interrupt_switch_pressed;
void press_interrupt_switch();
