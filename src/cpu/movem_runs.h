// The straight runs of MOVEM's transfers, one per value of a mask byte,
// written out by the compiler from one template each. Included only by the
// files that instantiate a table or two each, so that the build compiles
// the 2,560 runs in parallel.
#pragma once

#include <array>
#include <utility>

#include "cpu/alu.h"
#include "cpu/movem_transfers.h"
#include "cpu/newcpu.h"
#include "cpu/registers.h"
#include "memory/memory.h"

namespace movem_runs {

constexpr int bits_below(unsigned byte, int bit) {
    return __builtin_popcount(byte & ((1u << bit) - 1));
}

// One bit of byte B: its register at its offset from p. Base is the
// register of bit 0 going up (D0 or A0), of bit 0 going down (A7 or D7).
template <int Size, unsigned B, int Base, bool Down, int I>
[[gnu::always_inline]] inline void store_bit(uint8_t *p) {
    constexpr int n = int(size_bytes<Size>);
    if constexpr ((B >> I & 1) != 0) {
        if constexpr (Down)
            store_big_endian<n>(p - n * (bits_below(B, I) + 1), cpu_regs.r[Base - I]);
        else
            store_big_endian<n>(p + n * bits_below(B, I), cpu_regs.r[Base + I]);
    }
}
template <int Size, unsigned B, int Base, int I>
[[gnu::always_inline]] inline void load_bit(const uint8_t *p) {
    constexpr int n = int(size_bytes<Size>);
    if constexpr ((B >> I & 1) != 0)
        cpu_regs.r[Base + I] = sign_extend<Size>(load_big_endian<n>(p + n * bits_below(B, I)));
}

// The registers of byte B in the order of its bits, written out: a fold
// over a sequence of lambdas compiled the 1,536 runs several times slower.
template <int Size, unsigned B, int Base, bool Down>
[[gnu::always_inline]] inline void store_byte(uint8_t *p) {
    store_bit<Size, B, Base, Down, 0>(p);
    store_bit<Size, B, Base, Down, 1>(p);
    store_bit<Size, B, Base, Down, 2>(p);
    store_bit<Size, B, Base, Down, 3>(p);
    store_bit<Size, B, Base, Down, 4>(p);
    store_bit<Size, B, Base, Down, 5>(p);
    store_bit<Size, B, Base, Down, 6>(p);
    store_bit<Size, B, Base, Down, 7>(p);
}
template <int Size, unsigned B, int Base>
[[gnu::always_inline]] inline void load_byte(const uint8_t *p) {
    load_bit<Size, B, Base, 0>(p);
    load_bit<Size, B, Base, 1>(p);
    load_bit<Size, B, Base, 2>(p);
    load_bit<Size, B, Base, 3>(p);
    load_bit<Size, B, Base, 4>(p);
    load_bit<Size, B, Base, 5>(p);
    load_bit<Size, B, Base, 6>(p);
    load_bit<Size, B, Base, 7>(p);
}

template <int Size, unsigned B>
constexpr long span = long(size_bytes<Size>) * __builtin_popcount(B);

// The high byte's runs end the transfer.
template <int Size, unsigned B> uint8_t *store_up_high(uint8_t *p, uint32_t) {
    store_byte<Size, B, 8, false>(p);
    return p + span<Size, B>;
}
template <int Size, unsigned B> uint8_t *store_down_high(uint8_t *p, uint32_t) {
    store_byte<Size, B, 7, true>(p);
    return p - span<Size, B>;
}
template <int Size, unsigned B> const uint8_t *load_up_high(const uint8_t *p, uint32_t) {
    load_byte<Size, B, 8>(p);
    return p + span<Size, B>;
}

template <typename Run, template <int, unsigned> typename Of, int Size>
constexpr std::array<Run, 256> runs_of() {
    return []<unsigned... B>(std::integer_sequence<unsigned, B...>) {
        return std::array<Run, 256>{Of<Size, B>::run...};
    }
    (std::make_integer_sequence<unsigned, 256>{});
}

template <int Size, unsigned B> struct store_up_high_of {
    static constexpr movem_store_run run = store_up_high<Size, B>;
};
template <int Size, unsigned B> struct store_down_high_of {
    static constexpr movem_store_run run = store_down_high<Size, B>;
};
template <int Size, unsigned B> struct load_up_high_of {
    static constexpr movem_load_run run = load_up_high<Size, B>;
};

template <int Size>
constexpr std::array<movem_store_run, 256>
    store_up_high_runs = runs_of<movem_store_run, store_up_high_of, Size>();
template <int Size>
constexpr std::array<movem_store_run, 256>
    store_down_high_runs = runs_of<movem_store_run, store_down_high_of, Size>();
template <int Size>
constexpr std::array<movem_load_run, 256>
    load_up_high_runs = runs_of<movem_load_run, load_up_high_of, Size>();

// The low byte's runs go on into the high byte's with a jump.
template <int Size, unsigned B> uint8_t *store_up_low(uint8_t *p, uint32_t high_byte) {
    store_byte<Size, B, 0, false>(p);
    return store_up_high_runs<Size>[high_byte & 0xFF](p + span<Size, B>, 0);
}
template <int Size, unsigned B> uint8_t *store_down_low(uint8_t *p, uint32_t high_byte) {
    store_byte<Size, B, 15, true>(p);
    return store_down_high_runs<Size>[high_byte & 0xFF](p - span<Size, B>, 0);
}
template <int Size, unsigned B> const uint8_t *load_up_low(const uint8_t *p, uint32_t high_byte) {
    load_byte<Size, B, 0>(p);
    return load_up_high_runs<Size>[high_byte & 0xFF](p + span<Size, B>, 0);
}

template <int Size, unsigned B> struct store_up_low_of {
    static constexpr movem_store_run run = store_up_low<Size, B>;
};
template <int Size, unsigned B> struct store_down_low_of {
    static constexpr movem_store_run run = store_down_low<Size, B>;
};
template <int Size, unsigned B> struct load_up_low_of {
    static constexpr movem_load_run run = load_up_low<Size, B>;
};

// The chained runs, which also move An (not in the list) by their own
// bytes: the high byte's ends the instruction.
template <int Size, unsigned B>
void store_down_high_chain(uint32_t, uint8_t *pc, const void *table, uint8_t *p, uint32_t *an) {
    store_byte<Size, B, 7, true>(p);
    *an -= uint32_t(span<Size, B>);
    continue_through(pc, table);
}
template <int Size, unsigned B>
void load_up_high_chain(uint32_t, uint8_t *pc, const void *table, const uint8_t *p, uint32_t *an) {
    load_byte<Size, B, 8>(p);
    *an += uint32_t(span<Size, B>);
    continue_through(pc, table);
}
template <int Size, unsigned B> struct store_down_high_chain_of {
    static constexpr movem_chained_store_run run = store_down_high_chain<Size, B>;
};
template <int Size, unsigned B> struct load_up_high_chain_of {
    static constexpr movem_chained_load_run run = load_up_high_chain<Size, B>;
};
template <int Size>
constexpr std::array<movem_chained_store_run, 256>
    store_down_high_chains = runs_of<movem_chained_store_run, store_down_high_chain_of, Size>();
template <int Size>
constexpr std::array<movem_chained_load_run, 256>
    load_up_high_chains = runs_of<movem_chained_load_run, load_up_high_chain_of, Size>();

template <int Size, unsigned B>
void store_down_low_chain(uint32_t raw_mask, uint8_t *pc, const void *table, uint8_t *p,
                          uint32_t *an) {
    store_byte<Size, B, 15, true>(p);
    *an -= uint32_t(span<Size, B>);
    store_down_high_chains<Size>[opcode_of_raw(raw_mask) >> 8](raw_mask, pc, table,
                                                               p - span<Size, B>, an);
}
template <int Size, unsigned B>
void load_up_low_chain(uint32_t raw_mask, uint8_t *pc, const void *table, const uint8_t *p,
                       uint32_t *an) {
    load_byte<Size, B, 0>(p);
    *an += uint32_t(span<Size, B>);
    load_up_high_chains<Size>[opcode_of_raw(raw_mask) >> 8](raw_mask, pc, table, p + span<Size, B>,
                                                            an);
}
template <int Size, unsigned B> struct store_down_low_chain_of {
    static constexpr movem_chained_store_run run = store_down_low_chain<Size, B>;
};
template <int Size, unsigned B> struct load_up_low_chain_of {
    static constexpr movem_chained_load_run run = load_up_low_chain<Size, B>;
};

} // namespace movem_runs
