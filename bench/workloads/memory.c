/* Memory-heavy work: records read and written field by field, (d16,An) for
   a field and (d8,An,Xn) for an element of an array inside a record; calls
   that keep many values live, so their frames save registers with MOVEM
   (the 68000 image is built with frame pointers: LINK/UNLK as well); and
   streams through (An)+ and -(An): merges, reversals and sums. */
#include "workload.h"

#define RECORDS 256
#define HISTORY 8
#define STREAM 2048

struct record {
    int16_t x, y;
    int16_t vx, vy;
    uint16_t flags;
    uint8_t kind;
    uint8_t age;
    uint32_t energy;
    uint16_t history[HISTORY];
};

static struct record records[RECORDS];
static uint16_t stream_a[STREAM];
static uint16_t stream_b[STREAM];
static uint16_t merged[2 * STREAM];
static uint32_t longs[STREAM];

static void init_records(uint32_t *state) {
    for (uint32_t i = 0; i < RECORDS; i++) {
        struct record *r = &records[i];
        const uint32_t v = bench_next(state);
        r->x = (int16_t)(v & 0x3FF);
        r->y = (int16_t)((v >> 10) & 0x3FF);
        r->vx = (int16_t)((int32_t)((v >> 20) & 15) - 8);
        r->vy = (int16_t)((int32_t)((v >> 24) & 15) - 8);
        r->flags = 0;
        r->kind = (uint8_t)(v >> 28);
        r->age = 0;
        r->energy = v & 0xFFFF;
        for (int h = 0; h < HISTORY; h++) r->history[h] = 0;
    }
}

/* One step of one record; many values stay live across the body, so the
   compiled frame saves registers. Walls at 0 and 1023 reflect. */
static BENCH_NOINLINE uint32_t step_record(struct record *r, uint32_t tick, int32_t gravity) {
    int32_t x = r->x + r->vx, y = r->y + r->vy;
    int32_t vx = r->vx, vy = r->vy + gravity;
    uint16_t flags = r->flags;
    if (x < 0) x = -x, vx = -vx, flags |= 1;
    if (x > 1023) x = 2046 - x, vx = -vx, flags |= 2;
    if (y < 0) y = -y, vy = -vy, flags |= 4;
    if (y > 1023) y = 2046 - y, vy = -vy / 2, flags |= 8;
    if (vy > 30) vy = 30;
    r->x = (int16_t)x;
    r->y = (int16_t)y;
    r->vx = (int16_t)vx;
    r->vy = (int16_t)vy;
    r->flags = flags;
    const uint32_t slot = (tick + r->kind) & (HISTORY - 1);
    r->history[slot] = (uint16_t)(x ^ (y << 6));
    r->age++;
    r->energy += (uint32_t)(vx < 0 ? -vx : vx) + (uint32_t)(vy < 0 ? -vy : vy) + r->kind;
    return (uint32_t)x ^ ((uint32_t)y << 10) ^ flags;
}

/* Sums the history arrays of neighbouring records: indexed access inside
   a record, and pointers to two records at once. */
static BENCH_NOINLINE uint32_t neighbour_history(const struct record *a, const struct record *b,
                                                 uint32_t offset) {
    uint32_t sum = 0;
    for (uint32_t h = 0; h < HISTORY; h++) {
        const uint32_t i = (h + offset) & (HISTORY - 1);
        sum += (uint32_t)a->history[i] * 3u + b->history[h] + (uint32_t)(a->kind ^ b->kind);
    }
    return sum ^ a->energy ^ (b->energy << 1);
}

static BENCH_NOINLINE void fill_streams(uint32_t seed) {
    uint16_t *pa = stream_a, *pb = stream_b;
    uint16_t va = (uint16_t)seed, vb = (uint16_t)(seed >> 7);
    for (uint32_t i = 0; i < STREAM; i++) {
        va = (uint16_t)(va + 1 + (i & 3));
        vb = (uint16_t)(vb + 2 + (i & 1));
        *pa++ = va;
        *pb++ = vb;
    }
}

/* Merges the two rising streams (they wrap at 16 bits, which the merge
   does not mind: it only needs a defined order). */
static BENCH_NOINLINE uint32_t merge_streams(void) {
    const uint16_t *pa = stream_a, *pb = stream_b;
    const uint16_t *ea = stream_a + STREAM, *eb = stream_b + STREAM;
    uint16_t *out = merged;
    while (pa < ea && pb < eb) *out++ = *pa <= *pb ? *pa++ : *pb++;
    while (pa < ea) *out++ = *pa++;
    while (pb < eb) *out++ = *pb++;
    uint32_t sum = 0;
    for (const uint16_t *p = merged; p < out; p += 3) sum += *p;
    return sum;
}

/* Reverses the merged stream in place from both ends, then copies it
   backwards into the long array through -(An). */
static BENCH_NOINLINE uint32_t reverse_streams(void) {
    uint16_t *lo = merged, *hi = merged + 2 * STREAM;
    while (lo < --hi) {
        const uint16_t t = *lo;
        *lo++ = *hi;
        *hi = t;
    }
    const uint16_t *src = merged + STREAM;
    uint32_t *dst = longs + STREAM;
    while (dst > longs) *--dst = (uint32_t)*--src << 3;
    uint32_t sum = 0;
    for (const uint32_t *p = longs; p < longs + STREAM; p++) sum ^= *p + (sum >> 3);
    return sum;
}

uint32_t bench_memory(void) {
    uint32_t state = 0x7F4A7C15u, sum = 0;
    const uint32_t reps = BENCH_REPS(24, 1020);
    init_records(&state);
    for (uint32_t rep = 0; rep < reps; rep++) {
        for (uint32_t tick = 0; tick < 8; tick++) {
            const int32_t gravity = (tick & 1) ? 1 : 0;
            for (uint32_t i = 0; i < RECORDS; i++) sum = bench_mix(sum, step_record(&records[i], tick, gravity));
        }
        for (uint32_t i = 0; i + 1 < RECORDS; i++)
            sum = bench_mix(sum, neighbour_history(&records[i], &records[i + 1], rep));
        fill_streams(rep * 977u + sum);
        sum = bench_mix(sum, merge_streams());
        sum = bench_mix(sum, reverse_streams());
    }
    for (uint32_t i = 0; i < RECORDS; i++) sum = bench_mix(sum, records[i].energy ^ records[i].age);
    return sum;
}
