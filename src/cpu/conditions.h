// The sixteen condition tests, by condition number: C and V are bytes, N and
// Z are read from the stored result (registers.h), each with one compare.
#pragma once

#include "cpu/registers.h"

// On x86 Z, and N == V, are tested with compares with memory whose last
// instruction sets the host's zero flag, which the branch then tests: GCC
// would load the low half of the result word into a register and test it
// there (one instruction more on NE and EQ, a fifth of the branches), and
// turns N == V into two setcc and a compare.
#ifdef KESTROVA_X86_ASSEMBLY
inline bool cc_z() {
    bool z;
    asm("cmpl $0, %1" : "=@ccz"(z) : "m"(condition_codes.nz));
    return z;
}
inline bool cc_n_equals_v() {
    bool equal;
    uint8_t t;
    asm("cmpq $0x7fffffff, %2\n\tseta %0\n\tcmpb %0, %3"
        : "=&q"(t), "=@ccz"(equal)
        : "m"(condition_codes.nz), "m"(flag_v));
    return equal;
}
// GT: (N ^ V) + Z is zero, with no branch of its own (Scc GT stores the
// outcome; two branches measured dearer there).
inline bool cc_greater() {
    bool greater;
    uint8_t t;
    asm("cmpq $0x7fffffff, %2\n\tseta %0\n\txorb %3, %0\n\tcmpl $1, %2\n\tadcb $0, %0"
        : "=&q"(t), "=@ccz"(greater)
        : "m"(condition_codes.nz), "m"(flag_v));
    return greater;
}
#else
inline bool cc_z() {
    return nz_zero(condition_codes.nz);
}
inline bool cc_n_equals_v() {
    return nz_negative(condition_codes.nz) == (flag_v != 0);
}
inline bool cc_greater() {
    return !cc_z() && cc_n_equals_v();
}
#endif
inline bool cc_n() {
    return nz_negative(condition_codes.nz);
}
// HI and LS test C first, which decides alone when it is set, and branch:
// on the bench's workloads two compares and branches cost less than adding
// C and Z up in a register.
inline bool cc_neither_c_nor_z() {
    return !flag_c && !cc_z();
}

// clang-format off
template <int C> inline bool test_condition() {
    if constexpr (C == 0) return true;                                           // T
    else if constexpr (C == 1) return false;                                     // F
    else if constexpr (C == 2) return cc_neither_c_nor_z();                      // HI
    else if constexpr (C == 3) return !cc_neither_c_nor_z();                     // LS
    else if constexpr (C == 4) return !flag_c;                                   // CC
    else if constexpr (C == 5) return flag_c;                                    // CS
    else if constexpr (C == 6) return !cc_z();                                   // NE
    else if constexpr (C == 7) return cc_z();                                    // EQ
    else if constexpr (C == 8) return !flag_v;                                   // VC
    else if constexpr (C == 9) return flag_v;                                    // VS
    else if constexpr (C == 10) return !cc_n();                                  // PL
    else if constexpr (C == 11) return cc_n();                                   // MI
    else if constexpr (C == 12) return cc_n_equals_v();                          // GE
    else if constexpr (C == 13) return !cc_n_equals_v();                         // LT
    else if constexpr (C == 14) return cc_greater();                             // GT
    else return !cc_greater();                                                   // LE
}
// clang-format on

// For the few places that only know the condition at run time (trace on
// change of flow, the disassembler).
bool test_condition(int cond);
