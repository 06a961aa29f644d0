// The devices' interrupt outputs, wired together as the Macintosh's glue
// logic does: the 68000 sees the highest level asked for.
#include "macservices/interrupts.h"

#include "cpu/registers.h"
#include "macservices/via.h"

std::atomic<bool> interrupt_switch_pressed;

namespace {

// The switch pulls the interrupt lines to level 7 for the moment of the
// press: reported once, then it is gone.
int interrupt_switch_level() {
    return interrupt_switch_pressed.exchange(false) ? 7 : -1;
}

// Each device's output: its level, or -1 while it asks for none.
constexpr int (*const interrupt_outputs[])() = {
    via_interrupt_level,    // level 1
    interrupt_switch_level, // level 7
};

} // namespace

void press_interrupt_switch() {
    interrupt_switch_pressed = true;
    spcflags_signal(SPC_IRQ_CHECK);
}

int machine_interrupt_level() {
    int level = -1;
    for (int (*output)() : interrupt_outputs) {
        const int l = output();
        if (l > level) level = l;
    }
    return level;
}
