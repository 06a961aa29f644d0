// The devices' interrupt outputs, wired together as the Macintosh's glue
// logic does: the 68000 sees the highest level asked for.
#include "macservices/interrupts.h"

#include "macservices/via.h"

namespace {

// Each device's output: its level, or -1 while it asks for none.
constexpr int (*const interrupt_outputs[])() = {
    via_interrupt_level, // level 1
};

} // namespace

int machine_interrupt_level() {
    int level = -1;
    for (int (*output)() : interrupt_outputs) {
        const int l = output();
        if (l > level) level = l;
    }
    return level;
}
