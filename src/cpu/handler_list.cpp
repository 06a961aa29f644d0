// The list of representative opcodes with their handlers, from the forms the
// decoder derives from the description table at build time, and the handler
// tables, initialised here so that start-up fills nothing: a page of them is
// read in only when an opcode on it runs. The handlers themselves are
// instantiated in the handler units that form_generator writes.
#include "cpu/insn_form.h"
#include "cpu/newcpu.h"

#define KESTROVA_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp)                                          \
    {handler<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>, op,                                       \
     chain<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>},

constexpr handler_entry handler_list[] = {
#include "handler_forms.inc"
    {nullptr, 0, nullptr},
};

// Called, a specialised form's opcode runs its own form's handler (which
// opcode_handlers holds too); only the run chains to the specialised one.
#define KESTROVA_FIXED_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp, sr, dr)                            \
    {handler<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>, op,                                       \
     chain<insn_form{mn, sz, sm, dm, cc, ik, sp, dp, sr, dr}>},

constexpr handler_entry fixed_handler_list[] = {
#include "fixed_forms.inc"
    {nullptr, 0, nullptr},
};

const uint16_t fixed_handler_numbers[65536] = {
#include "fixed_handler_numbers.inc"
};

// clang-format off
#define H(n) handler_list[n].handler
#define I illegal_opcode_handler
#define G fetch_guard_handler
cpu_handler opcode_handlers[65536] = {
#include "opcode_handler_table.inc"
};
#undef H
#undef I
#undef G

#define H(n) handler_list[n].chain
#define F(n) fixed_handler_list[n].chain
#define I illegal_opcode_chain
#define G fetch_guard_chain
chain_handler fast_handlers[65536] = {
#include "fast_handler_table.inc"
};
// clang-format on
