// Operand sizes and the flag rules shared by every instruction of the same
// kind, written once per size: ADD, ADDI, ADDQ share add_flags, and so on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu/registers.h"

template <int Size> constexpr uint32_t size_bytes = Size == 0 ? 1 : Size == 1 ? 2 : 4;
template <int Size>
constexpr uint32_t size_mask = Size == 0   ? 0xFFu
                               : Size == 1 ? 0xFFFFu
                                           : 0xFFFFFFFFu;
template <int Size>
constexpr uint32_t size_msb = Size == 0   ? 0x80u
                              : Size == 1 ? 0x8000u
                                          : 0x80000000u;

template <int Size> inline uint32_t truncate(uint32_t v) {
    return v & size_mask<Size>;
}
template <int Size> inline uint8_t msb(uint32_t v) {
    return (v & size_msb<Size>) != 0;
}

template <int Size> inline uint32_t sign_extend(uint32_t v) {
    if constexpr (Size == 0)
        return uint32_t(int32_t(int8_t(v)));
    else if constexpr (Size == 1)
        return uint32_t(int32_t(int16_t(v)));
    else
        return v;
}

// Through the signed type of the size, so that one host test gives both; on
// x86 the test's own sign and zero flags, each stored by one instruction.
template <int Size> inline void set_nz(uint32_t r) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (Size == 0)
        asm("testb %b2, %b2\n\tsets %0\n\tsete %1" : "=m"(flag_n), "=m"(flag_z) : "q"(r));
    else if constexpr (Size == 1)
        asm("testw %w2, %w2\n\tsets %0\n\tsete %1" : "=m"(flag_n), "=m"(flag_z) : "r"(r));
    else
        asm("testl %2, %2\n\tsets %0\n\tsete %1" : "=m"(flag_n), "=m"(flag_z) : "r"(r));
#else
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
#endif
}

// MOVE, AND, OR, EOR, NOT, TST, CLR and friends.
// V and C, the first two bytes of condition_codes, are cleared by one store.
template <int Size> inline void logic_flags(uint32_t r) {
    set_nz<Size>(r);
    static_assert(offsetof(condition_code_bytes, c) == 0 && offsetof(condition_code_bytes, v) == 1);
    const uint16_t clear_v_and_c = 0;
    std::memcpy(&condition_codes, &clear_v_and_c, 2);
}

// Byte and word operands are moved to the top of 32 bits, so that the host's
// own carry, overflow, sign and zero of one 32-bit add or subtract are the
// 68000's C, V, N and Z.
template <int Size> constexpr int top_shift = Size == 0 ? 24 : Size == 1 ? 16 : 0;

// x86 hands over the four flags of the one instruction; elsewhere the
// compiler's overflow builtins give the same four. The flags go through
// separate locals: a struct of them would be packed into one register.
#if defined(__x86_64__) || defined(__i386__)
#define KESTROVA_HOST_ARITH(insn, d, s, c, v, n, z)                                                \
    asm(insn " %[src], %[dst]"                                                                     \
        : [dst] "+r"(d), "=@ccc"(c), "=@cco"(v), "=@ccs"(n), "=@ccz"(z)                            \
        : [src] "r"(s))
#endif

// d + s, or d - s, at the operation size: sets C, V, N and Z (C is the
// borrow of a subtract, as on the 68000) and returns the result.
template <int Size, bool Subtract> inline uint32_t arith_with_flags(uint32_t d, uint32_t s) {
    constexpr int sh = top_shift<Size>;
    uint32_t r = d << sh;
    bool c, v, n, z;
#ifdef KESTROVA_HOST_ARITH
    if constexpr (Subtract)
        KESTROVA_HOST_ARITH("subl", r, s << sh, c, v, n, z);
    else
        KESTROVA_HOST_ARITH("addl", r, s << sh, c, v, n, z);
#else
    int32_t signed_r;
    if constexpr (Subtract) {
        c = __builtin_sub_overflow(d << sh, s << sh, &r);
        v = __builtin_sub_overflow(int32_t(d << sh), int32_t(s << sh), &signed_r);
    } else {
        c = __builtin_add_overflow(d << sh, s << sh, &r);
        v = __builtin_add_overflow(int32_t(d << sh), int32_t(s << sh), &signed_r);
    }
    n = int32_t(r) < 0;
    z = r == 0;
#endif
    flag_c = c;
    flag_v = v;
    flag_n = n;
    flag_z = z;
    return r >> sh;
}

// d + s; X follows C.
template <int Size> inline uint32_t add_with_flags(uint32_t d, uint32_t s) {
    const uint32_t r = arith_with_flags<Size, false>(d, s);
    flag_x = flag_c;
    return r;
}

// d - s for CMP, CMPA and CMPM: X is not touched.
template <int Size> inline uint32_t compare_with_flags(uint32_t d, uint32_t s) {
    return arith_with_flags<Size, true>(d, s);
}

// d - s; X follows C.
template <int Size> inline uint32_t sub_with_flags(uint32_t d, uint32_t s) {
    const uint32_t r = compare_with_flags<Size>(d, s);
    flag_x = flag_c;
    return r;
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
