// What a handler unit (handler_unit_N.cpp, written by form_generator) is
// made of: each of its lines is a form, instantiated here as the handler the
// loop calls and the chained one the run dispatches to.
#pragma once

#include "cpu/handlers.h"

#define KESTROVA_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp)                                          \
    template void handler<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>(uint32_t);                    \
    template void chain<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>(uint32_t, uint8_t *,            \
                                                                   const void *);

// The specialised forms only as the run chains to them: called, an opcode
// takes its own form's handler.
#define KESTROVA_FIXED_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp, sr, dr)                            \
    template void chain<insn_form{mn, sz, sm, dm, cc, ik, sp, dp, sr, dr}>(uint32_t, uint8_t *,    \
                                                                           const void *);
