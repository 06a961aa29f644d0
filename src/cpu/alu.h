// Operand sizes and the flag rules shared by every instruction of the same
// kind, written once per size: ADD, ADDI, ADDQ share add_flags, and so on.
#pragma once

#include <cstdint>

#include "cpu/registers.h"

template <int Size> constexpr uint32_t size_bytes = Size == 0 ? 1 : Size == 1 ? 2 : 4;
template <int Size> constexpr uint32_t size_mask = Size == 0 ? 0xFFu : Size == 1 ? 0xFFFFu : 0xFFFFFFFFu;
template <int Size> constexpr uint32_t size_msb = Size == 0 ? 0x80u : Size == 1 ? 0x8000u : 0x80000000u;

template <int Size> inline uint32_t truncate(uint32_t v) { return v & size_mask<Size>; }
template <int Size> inline uint8_t msb(uint32_t v) { return (v & size_msb<Size>) != 0; }

template <int Size> inline uint32_t sign_extend(uint32_t v) {
    if constexpr (Size == 0) return uint32_t(int32_t(int8_t(v)));
    else if constexpr (Size == 1) return uint32_t(int32_t(int16_t(v)));
    else return v;
}

// Through the signed type of the size, so that one host test gives both.
template <int Size> inline void set_nz(uint32_t r) {
    if constexpr (Size == 0) {
        flag_n = int8_t(r) < 0;
        flag_z = uint8_t(r) == 0;
    } else if constexpr (Size == 1) {
        flag_n = int16_t(r) < 0;
        flag_z = uint16_t(r) == 0;
    } else {
        flag_n = int32_t(r) < 0;
        flag_z = r == 0;
    }
}

// MOVE, AND, OR, EOR, NOT, TST, CLR and friends.
template <int Size> inline void logic_flags(uint32_t r) {
    set_nz<Size>(r);
    flag_v = 0;
    flag_c = 0;
}

// Byte and word operands are moved to the top of 32 bits, so that the host's
// own carry and overflow of a 32-bit add or subtract are the 68000's flags.
template <int Size> constexpr int top_shift = Size == 0 ? 24 : Size == 1 ? 16 : 0;

// r = d + s; X follows C.
template <int Size> inline void add_flags(uint32_t d, uint32_t s, uint32_t r) {
    constexpr int sh = top_shift<Size>;
    uint32_t unsigned_sum;
    int32_t signed_sum;
    flag_c = flag_x = __builtin_add_overflow(d << sh, s << sh, &unsigned_sum);
    flag_v = __builtin_add_overflow(int32_t(d << sh), int32_t(s << sh), &signed_sum);
    set_nz<Size>(r);
}

// r = d - s, for CMP, CMPA and CMPM: X is not touched.
template <int Size> inline void cmp_flags(uint32_t d, uint32_t s, uint32_t r) {
    constexpr int sh = top_shift<Size>;
    uint32_t unsigned_difference;
    int32_t signed_difference;
    flag_c = __builtin_sub_overflow(d << sh, s << sh, &unsigned_difference);
    flag_v = __builtin_sub_overflow(int32_t(d << sh), int32_t(s << sh), &signed_difference);
    set_nz<Size>(r);
}

// r = d - s; X follows C.
template <int Size> inline void sub_flags(uint32_t d, uint32_t s, uint32_t r) {
    cmp_flags<Size>(d, s, r);
    flag_x = flag_c;
}

// r = d + s + X: Z is only ever cleared, so a multi-precision sum tests whole.
template <int Size> inline void addx_flags(uint32_t d, uint32_t s, uint32_t r) {
    const uint8_t sm = msb<Size>(s), dm = msb<Size>(d), rm = msb<Size>(r);
    flag_v = (sm && dm && !rm) || (!sm && !dm && rm);
    flag_c = flag_x = (sm && dm) || (!rm && (dm || sm));
    if (truncate<Size>(r) != 0) flag_z = 0;
    flag_n = rm;
}

// r = d - s - X.
template <int Size> inline void subx_flags(uint32_t d, uint32_t s, uint32_t r) {
    const uint8_t sm = msb<Size>(s), dm = msb<Size>(d), rm = msb<Size>(r);
    flag_v = (!sm && dm && !rm) || (sm && !dm && rm);
    flag_c = flag_x = (sm && !dm) || (rm && (!dm || sm));
    if (truncate<Size>(r) != 0) flag_z = 0;
    flag_n = rm;
}
