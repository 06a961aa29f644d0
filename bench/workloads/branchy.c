/* Branchy work: counted 16-bit loops (DBcc on the 68000), chains of
   comparisons (Bcc), many small calls, direct and through a table of
   function pointers (JSR/RTS), and comparisons stored as 0/1 values (Scc). */
#include "workload.h"

#define VALUES 1024

static int16_t values[VALUES];
static uint8_t classes[VALUES];

/* A chain of ranges, the way a Macintosh program classifies a character
   or an event code. */
static BENCH_NOINLINE uint32_t classify(int16_t v) {
    if (v < -20000) return 0;
    else if (v < -8000) return 1;
    else if (v < -1000) return 2;
    else if (v < 0) return 3;
    else if (v == 0) return 4;
    else if (v < 100) return 5;
    else if (v < 1000) return 6;
    else if (v < 8000) return 7;
    else if (v < 20000) return 8;
    return 9;
}

/* Comparisons as values: each becomes an Scc on the 68000. */
static BENCH_NOINLINE uint32_t flags_of(int16_t a, int16_t b) {
    const uint32_t lt = a < b, eq = a == b, gt = a > b;
    const uint32_t ult = (uint16_t)a < (uint16_t)b, odd = (a & 1) != 0, neg = a < 0;
    return lt | eq << 1 | gt << 2 | ult << 3 | odd << 4 | neg << 5;
}

static BENCH_NOINLINE uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
static BENCH_NOINLINE uint32_t op_xor(uint32_t a, uint32_t b) { return a ^ b; }
static BENCH_NOINLINE uint32_t op_rotate(uint32_t a, uint32_t b) {
    b &= 31;
    return b ? (a << b) | (a >> (32 - b)) : a;
}
static BENCH_NOINLINE uint32_t op_min(uint32_t a, uint32_t b) { return a < b ? a : b; }

typedef uint32_t (*binary_op)(uint32_t, uint32_t);
static binary_op const operations[4] = {op_add, op_xor, op_rotate, op_min};

/* Counts down a 16-bit counter to -1 with an early exit on a match: the
   68000 form of such a loop is DBcc (here DBEQ-like, a loop with two exits). */
static BENCH_NOINLINE uint32_t find_first(const int16_t *v, int16_t count, int16_t wanted) {
    int16_t n = count;
    const int16_t *p = v;
    while (--n != -1) {
        if (*p++ == wanted) return (uint32_t)(count - n);
    }
    return 0;
}

/* Plain counted loops: DBRA. */
static BENCH_NOINLINE uint32_t count_positive(const int16_t *v, int16_t count) {
    uint32_t positive = 0;
    int16_t n = count;
    while (--n != -1) positive += *v++ > 0;
    return positive;
}

static BENCH_NOINLINE uint32_t weigh_classes(const uint8_t *c, int16_t count) {
    uint32_t weight = 0;
    int16_t n = count;
    while (--n != -1) {
        const uint8_t k = *c++;
        weight += k > 5 ? k * 2u : k;
    }
    return weight;
}

/* Recursion: calls and returns that nest. */
static BENCH_NOINLINE uint32_t tree_sum(uint32_t depth, uint32_t seed) {
    if (depth == 0) return seed & 0xFF;
    return tree_sum(depth - 1, seed * 3u + 1) ^ (tree_sum(depth - 1, seed + 7) << 1);
}

static void make_values(uint32_t *state) {
    for (uint32_t i = 0; i < VALUES; i++) values[i] = (int16_t)bench_next(state);
    for (uint32_t i = 0; i < VALUES; i += 13) values[i] = 0;
}

uint32_t bench_branchy(void) {
    uint32_t state = 0x6C8E9CF5u, sum = 0;
    const uint32_t reps = BENCH_REPS(43, 1830);
    make_values(&state);
    for (uint32_t rep = 0; rep < reps; rep++) {
        for (uint32_t i = 0; i < VALUES; i++) classes[i] = (uint8_t)classify(values[i]);
        for (uint32_t i = 0; i + 1 < VALUES; i++)
            sum = bench_mix(sum, flags_of(values[i], values[i + 1]) + classes[i]);
        for (uint32_t i = 0; i < VALUES; i++)
            sum = operations[(classes[i] + rep) & 3](sum, (uint32_t)(uint16_t)values[i]);
        for (uint32_t i = 0; i < 16; i++)
            sum = bench_mix(sum, find_first(values, (int16_t)(VALUES - i), values[(i * 61 + rep) % VALUES]));
        const int16_t count = (int16_t)(VALUES - (rep & 7));
        sum = bench_mix(sum, count_positive(values, count));
        sum = bench_mix(sum, weigh_classes(classes, count));
        sum = bench_mix(sum, tree_sum(8, sum));
        values[rep % VALUES] = (int16_t)(values[rep % VALUES] + (int16_t)sum);
    }
    return sum;
}
