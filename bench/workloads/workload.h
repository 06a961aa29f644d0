/* The benchmark workloads: portable C that the 68000 images and the host
   build compile alike (as C for the 68000, as C++ on the host), so that both
   must arrive at the same checksum. Fixed-width unsigned arithmetic only
   (no signed overflow, no pointer values or byte views of structures in a
   checksum), so neither the word size nor the byte order shows through.

   Each workload repeats its work a fixed number of times: the short
   variant for the tests, the long one (BENCH_LONG defined, at least 100 M
   68000 instructions) for timing; the bench counts both, and the cost of
   the repeated work is their difference. */
#ifndef KESTROVA_BENCH_WORKLOAD_H
#define KESTROVA_BENCH_WORKLOAD_H

#include <stdint.h>

#if defined(__GNUC__)
#define BENCH_NOINLINE __attribute__((noinline))
#else
#define BENCH_NOINLINE
#endif

#ifdef BENCH_LONG
#define BENCH_REPS(short_count, long_count) (long_count)
#else
#define BENCH_REPS(short_count, long_count) (short_count)
#endif

/* Folds a value into a running checksum: a rotate, an xor and an add,
   cheap on the 68000 and order-sensitive. */
static inline uint32_t bench_mix(uint32_t sum, uint32_t value) {
    return ((sum << 5) | (sum >> 27)) ^ (value + 0x9E3779B9u);
}

/* xorshift32: a reproducible stream without 32-bit multiplies. */
static inline uint32_t bench_next(uint32_t *state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

/* The 68000's 16-bit multiply and divide, one instruction each on the
   68000 (GCC would otherwise widen most of them into calls of its 32-bit
   helpers) and plain C on the host. The divides return remainder:quotient
   as DIVU.W/DIVS.W leave them in the register; the caller keeps the
   quotient within 16 bits and the divisor non-zero. */
static inline uint32_t bench_mulu16(uint16_t a, uint16_t b) {
#if defined(__mc68000__)
    uint32_t r = a;
    __asm__("mulu.w %1,%0" : "+d"(r) : "dm"(b) : "cc");
    return r;
#else
    return (uint32_t)a * b;
#endif
}

static inline uint32_t bench_muls16(int16_t a, int16_t b) {
#if defined(__mc68000__)
    int32_t r = a;
    __asm__("muls.w %1,%0" : "+d"(r) : "dm"(b) : "cc");
    return (uint32_t)r;
#else
    return (uint32_t)((int32_t)a * b);
#endif
}

static inline uint32_t bench_divu16(uint32_t n, uint16_t d) {
#if defined(__mc68000__)
    __asm__("divu.w %1,%0" : "+d"(n) : "dm"(d) : "cc");
    return n;
#else
    return (n % d) << 16 | ((n / d) & 0xFFFF);
#endif
}

static inline uint32_t bench_divs16(int32_t n, int16_t d) {
#if defined(__mc68000__)
    __asm__("divs.w %1,%0" : "+d"(n) : "dm"(d) : "cc");
    return (uint32_t)n;
#else
    return (uint32_t)(uint16_t)(n % d) << 16 | (uint16_t)(n / d);
#endif
}

/* mixed.c: copy, fill, sieve, sort, CRC, 16-bit multiply and divide, a
   switch-dispatched state machine and linked-list walks. */
uint32_t bench_mixed(void);
/* memory.c: calls that save registers in MOVEM frames, structure fields by
   displacement and index, and streams through (An)+ and -(An). */
uint32_t bench_memory(void);
/* branchy.c: counted loops, chains of conditional branches, calls and
   returns, and conditions stored as values. */
uint32_t bench_branchy(void);
/* compiler.c: a toy compiler's passes: scanning, hashed symbols, recursive
   descent into a node pool, folding, code generation, a switch-run stack
   machine, sorting and printing. */
uint32_t bench_compiler(void);
/* idle.c: nothing at all, for the start-up cost of a run. */
uint32_t bench_idle(void);

#endif
