// Handlers of opcodes 0x5000..0x57FF.
#include "cpu/handlers.h"

// Explicitly instantiates handler and chain for forms that omit src_reg and dst_reg, so both stay
// -1 and registers are decoded at run time.
#define KESTROVA_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp)                                          \
    template void handler<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>(uint32_t);                    \
    template void chain<insn_form{mn, sz, sm, dm, cc, ik, sp, dp}>(uint32_t, uint8_t *,            \
                                                                   const void *);

#include "handler_forms_line_5_0.inc"
