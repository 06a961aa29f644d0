// Operand sizes and the flag rules shared by every instruction of the same
// kind, written once per size: ADD, ADDI, ADDQ share add_flags, and so on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// The word N and Z are read from (registers.h): a long result as it is, a
// byte or word one sign-extended, one instruction that the compiler can
// often fold into the load of the value.
template <int Size> inline uint64_t nz_of(uint32_t r) {
    if constexpr (Size == 0)
        return uint64_t(int64_t(int8_t(r)));
    else if constexpr (Size == 1)
        return uint64_t(int64_t(int16_t(r)));
    else
        return r;
}

template <int Size> inline void set_nz(uint32_t r) {
    condition_codes.nz = nz_of<Size>(r);
}

// MOVE, AND, OR, EOR, NOT, TST and friends: the result is stored for N and
// Z, and V and C are cleared with their spare bytes in one 32-bit store of a
// constant (one instruction; a 16-bit constant store would take a register
// first).
inline void clear_v_c() {
    static_assert(offsetof(condition_code_state, v) == offsetof(condition_code_state, c) + 1 &&
                  offsetof(condition_code_state, x) >= offsetof(condition_code_state, c) + 4);
    const uint32_t zero = 0;
    std::memcpy(&condition_codes.c, &zero, 4);
}

template <int Size> inline void logic_flags(uint32_t r) {
    set_nz<Size>(r);
    clear_v_c();
}

// d + s, or d - s, at the operation size: sets C, V, N and Z (C is the
// borrow of a subtract, as on the 68000), and X = C when SetX, and returns
// the result, zero-extended. On x86 the host's add or subtract of the same
// width gives all four flags, each stored straight from the host's flags of
// the one instruction; elsewhere byte and word operands are moved to the top
// of 32 bits, so that the compiler's overflow builtins of one 32-bit add or
// subtract give the 68000's C, V, N and Z.
template <int Size> constexpr int top_shift = Size == 0 ? 24 : Size == 1 ? 16 : 0;

template <int Size, bool Subtract, bool SetX>
inline uint32_t arith_with_flags(uint32_t d, uint32_t s) {
#ifdef KESTROVA_X86_ASSEMBLY
    // A long result is taken as the whole 64-bit register, whose upper half
    // the operation clears, so that it is the word N and Z are read from as
    // it stands (an operand given in the 32-bit register needs no zero
    // extension first); a byte or word is worked in registers of its own
    // width, which spares the compiler the zero extension of an operand just
    // read from memory.
    using operand =
        std::conditional_t<Size == 0, uint8_t, std::conditional_t<Size == 1, uint16_t, uint32_t>>;
    std::conditional_t<Size == 2, uint64_t, operand> r;
    const operand dst = operand(d), src = operand(s);
#define KESTROVA_ARITH_FLAGS "\n\tsetc %[c]\n\tseto %[v]"
#define KESTROVA_ARITH_X "\n\tsetc %[x]"
#define KESTROVA_ARITH_OUT [dst] "=q"(r), [c] "=m"(flag_c), [v] "=m"(flag_v)
    // One instruction per size and kind; X is stored only where SetX. A
    // source known when the handler is built (a quick value of a specialised
    // form) is an immediate of the instruction, and one in memory (a data
    // register) its memory operand, which spares the load into a register.
#define KESTROVA_ARITH(op)                                                                         \
    if constexpr (SetX)                                                                            \
        asm(op KESTROVA_ARITH_FLAGS KESTROVA_ARITH_X                                               \
            : KESTROVA_ARITH_OUT, [x] "=m"(flag_x)                                                 \
            : [src] "qmi"(src), "0"(dst));                                                         \
    else                                                                                           \
        asm(op KESTROVA_ARITH_FLAGS:KESTROVA_ARITH_OUT : [src] "qmi"(src), "0"(dst))
    if constexpr (Size == 0 && Subtract)
        KESTROVA_ARITH("subb %b[src], %b[dst]");
    else if constexpr (Size == 0)
        KESTROVA_ARITH("addb %b[src], %b[dst]");
    else if constexpr (Size == 1 && Subtract)
        KESTROVA_ARITH("subw %w[src], %w[dst]");
    else if constexpr (Size == 1)
        KESTROVA_ARITH("addw %w[src], %w[dst]");
    else if constexpr (Subtract)
        KESTROVA_ARITH("subl %k[src], %k[dst]");
    else
        KESTROVA_ARITH("addl %k[src], %k[dst]");
#undef KESTROVA_ARITH
#undef KESTROVA_ARITH_FLAGS
#undef KESTROVA_ARITH_X
#undef KESTROVA_ARITH_OUT
    if constexpr (Size == 2)
        condition_codes.nz = r;
    else
        condition_codes.nz = nz_of<Size>(uint32_t(r));
    return truncate<Size>(uint32_t(r));
#else
    // The result at the top of 32 bits is itself a word N and Z can be
    // read from: its low 32 bits are zero when the result is, and bit 31 is
    // its sign.
    constexpr int sh = top_shift<Size>;
    uint32_t r;
    int32_t signed_r;
    bool c, v;
    if constexpr (Subtract) {
        c = __builtin_sub_overflow(d << sh, s << sh, &r);
        v = __builtin_sub_overflow(int32_t(d << sh), int32_t(s << sh), &signed_r);
    } else {
        c = __builtin_add_overflow(d << sh, s << sh, &r);
        v = __builtin_add_overflow(int32_t(d << sh), int32_t(s << sh), &signed_r);
    }
    flag_c = c;
    flag_v = v;
    condition_codes.nz = r;
    if constexpr (SetX) flag_x = c;
    return r >> sh;
#endif
}

#ifdef KESTROVA_X86_ASSEMBLY
// ADD and SUB into a data register: one host add or subtract on the
// register in memory, its flags stored as above, and N and Z from the
// register read back (which sign-extends a byte or word as it loads): for
// ADDQ.L one instruction less than load, operate and store, for a byte or
// word two.
// NEG too, as the host's negate, whose carry (operand not zero) and overflow
// (the most negative operand) are the 68000's.
enum class into_register { add, sub, neg };

template <int Size, into_register Op> inline void arith_into_register(uint32_t &reg, uint32_t s) {
    using operand =
        std::conditional_t<Size == 0, uint8_t, std::conditional_t<Size == 1, uint16_t, uint32_t>>;
    const operand src = operand(s);
#define KESTROVA_INTO(op)                                                                          \
    asm(op "\n\tsetc %[c]\n\tseto %[v]\n\tsetc %[x]"                                               \
        : [reg] "+m"(reg), [c] "=m"(flag_c), [v] "=m"(flag_v), [x] "=m"(flag_x)                    \
        : [src] "qi"(src))
    constexpr bool sub = Op == into_register::sub, neg = Op == into_register::neg;
    if constexpr (Size == 0 && neg)
        KESTROVA_INTO("negb %[reg]");
    else if constexpr (Size == 0 && sub)
        KESTROVA_INTO("subb %b[src], %[reg]");
    else if constexpr (Size == 0)
        KESTROVA_INTO("addb %b[src], %[reg]");
    else if constexpr (Size == 1 && neg)
        KESTROVA_INTO("negw %[reg]");
    else if constexpr (Size == 1 && sub)
        KESTROVA_INTO("subw %w[src], %[reg]");
    else if constexpr (Size == 1)
        KESTROVA_INTO("addw %w[src], %[reg]");
    else if constexpr (neg)
        KESTROVA_INTO("negl %[reg]");
    else if constexpr (sub)
        KESTROVA_INTO("subl %k[src], %[reg]");
    else
        KESTROVA_INTO("addl %k[src], %[reg]");
#undef KESTROVA_INTO
    condition_codes.nz = nz_of<Size>(reg);
}
#endif

// d + s; X follows C.
template <int Size> inline uint32_t add_with_flags(uint32_t d, uint32_t s) {
    return arith_with_flags<Size, false, true>(d, s);
}

// d - s for CMP, CMPA and CMPM: X is not touched.
template <int Size> inline uint32_t compare_with_flags(uint32_t d, uint32_t s) {
    return arith_with_flags<Size, true, false>(d, s);
}

// d - s; X follows C.
template <int Size> inline uint32_t sub_with_flags(uint32_t d, uint32_t s) {
    return arith_with_flags<Size, true, true>(d, s);
}

// N from r; Z cleared when r is not zero and left as it was when it is (N
// is 0 then).
template <int Size> inline void keep_z_unless_nonzero(uint32_t r) {
    uint64_t &nz = condition_codes.nz;
    if (truncate<Size>(r) != 0)
        nz = nz_of<Size>(r);
    else
        nz = nz_zero(nz) ? 0 : 1;
}

// r = d + s + X: Z is only ever cleared, so a multi-precision sum tests whole.
template <int Size> inline void addx_flags(uint32_t d, uint32_t s, uint32_t r) {
    const uint8_t sm = msb<Size>(s), dm = msb<Size>(d), rm = msb<Size>(r);
    flag_v = (sm && dm && !rm) || (!sm && !dm && rm);
    flag_c = flag_x = (sm && dm) || (!rm && (dm || sm));
    keep_z_unless_nonzero<Size>(r);
}

// r = d - s - X.
template <int Size> inline void subx_flags(uint32_t d, uint32_t s, uint32_t r) {
    const uint8_t sm = msb<Size>(s), dm = msb<Size>(d), rm = msb<Size>(r);
    flag_v = (!sm && dm && !rm) || (sm && !dm && rm);
    flag_c = flag_x = (sm && !dm) || (rm && (!dm || sm));
    keep_z_unless_nonzero<Size>(r);
}
