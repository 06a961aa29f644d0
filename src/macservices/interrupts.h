// The 68000's interrupt level as the devices drive it.
#pragma once

// The highest level any device asks for, or -1 when none does: what the
// CPU's interrupt hook returns. A device with an interrupt output adds its
// level function to the list in interrupts.cpp, and has SPC_IRQ_CHECK set
// whenever its output rises.
int machine_interrupt_level();
