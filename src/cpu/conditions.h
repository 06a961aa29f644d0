// The sixteen condition tests on the flag bytes, by condition number.
#pragma once

#include "cpu/registers.h"

// clang-format off
template <int C> inline bool test_condition() {
    if constexpr (C == 0) return true;                                           // T
    else if constexpr (C == 1) return false;                                     // F
    else if constexpr (C == 2) return !flag_c && !flag_z;                        // HI
    else if constexpr (C == 3) return flag_c || flag_z;                          // LS
    else if constexpr (C == 4) return !flag_c;                                   // CC
    else if constexpr (C == 5) return flag_c;                                    // CS
    else if constexpr (C == 6) return !flag_z;                                   // NE
    else if constexpr (C == 7) return flag_z;                                    // EQ
    else if constexpr (C == 8) return !flag_v;                                   // VC
    else if constexpr (C == 9) return flag_v;                                    // VS
    else if constexpr (C == 10) return !flag_n;                                  // PL
    else if constexpr (C == 11) return flag_n;                                   // MI
    else if constexpr (C == 12) return flag_n == flag_v;                         // GE
    else if constexpr (C == 13) return flag_n != flag_v;                         // LT
    else if constexpr (C == 14) return !flag_z && flag_n == flag_v;              // GT
    else return flag_z || flag_n != flag_v;                                      // LE
}
// clang-format on

// For the few places that only know the condition at run time (trace on
// change of flow, the disassembler).
bool test_condition(int cond);
