// Handlers specialised on their register numbers, part 5 of 14.
#include "cpu/handlers.h"

// Explicitly instantiates handler and chain for forms whose sr and dr fill src_reg and dst_reg at
// compile time; -1 leaves that number read from the opcode.
#define KESTROVA_FIXED_FORM(op, mn, sz, sm, dm, cc, ik, sp, dp, sr, dr)                            \
    template void handler<insn_form{mn, sz, sm, dm, cc, ik, sp, dp, sr, dr}>(uint32_t);            \
    template void chain<insn_form{mn, sz, sm, dm, cc, ik, sp, dp, sr, dr}>(uint32_t, uint8_t *,    \
                                                                           const void *);

#include "fixed_forms_4.inc"
