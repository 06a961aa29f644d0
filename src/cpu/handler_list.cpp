// The list of representative opcodes with their handlers, from the forms the
// decoder derives from the description table at build time. The handlers
// themselves are instantiated in the per-line translation units.
#include "cpu/insn_form.h"

#define KESTROVA_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp)                                          \
    {handler<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>, op},

const handler_entry handler_list[] = {
#include "handler_forms.inc"
    {nullptr, 0},
};

#define KESTROVA_FIXED_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp, sr, dr)                            \
    {handler<insn_form{mn, sz, sm, dm, cc, ik, sp, dp, sr, dr}>, op},

const handler_entry fixed_handler_list[] = {
#include "fixed_forms.inc"
    {nullptr, 0},
};

const uint16_t fixed_handler_numbers[65536] = {
#include "fixed_handler_numbers.inc"
};
