/* Mixed integer work, the kind a 68000 Macintosh program spends its time on:
   block copy and fill, a prime sieve, a sort, a bitwise CRC, 16-bit
   multiply and divide, a switch-dispatched state machine and linked-list
   walks. Each part folds its result into the checksum. */
#include "workload.h"

#define BLOCK_LONGS 1024
#define SIEVE_SIZE 8192
#define SORT_COUNT 512
/* crc_block reads this many bytes of text, so it must not exceed TEXT_BYTES. */
#define CRC_BYTES 1024
#define TEXT_BYTES 1024
#define LIST_NODES 512

static uint32_t block_a[BLOCK_LONGS];
static uint32_t block_b[BLOCK_LONGS];
static uint8_t sieve[SIEVE_SIZE];
static uint16_t keys[SORT_COUNT];
static uint8_t text[TEXT_BYTES];

struct list_node {
    struct list_node *next;
    uint16_t value;
};
static struct list_node nodes[LIST_NODES];

static BENCH_NOINLINE uint32_t copy_and_fill(uint32_t seed) {
    for (uint32_t i = 0; i < BLOCK_LONGS; i++) block_a[i] = seed + i * 0x01010101u;
    for (uint32_t i = 0; i < BLOCK_LONGS; i++) block_b[i] = block_a[i];
    /* The upward order matters: from i = 256 on, the source words were themselves changed here, so
       block_b[512] ends as fill words 512, 256 and 0 xored. */
    for (uint32_t i = 0; i < BLOCK_LONGS / 2; i++) block_b[i + BLOCK_LONGS / 4] ^= block_b[i];
    uint32_t sum = 0;
    for (uint32_t i = 0; i < BLOCK_LONGS; i += 7) sum = bench_mix(sum, block_b[i]);
    return sum;
}

static BENCH_NOINLINE uint32_t count_primes(void) {
    for (uint32_t i = 0; i < SIEVE_SIZE; i++) sieve[i] = 1;
    sieve[0] = sieve[1] = 0;
    /* Crossing out starts at p * p, since a smaller multiple has a smaller prime factor and is
       already 0; p stops at 90, as 91 * 91 exceeds SIEVE_SIZE. */
    for (uint32_t p = 2; p * p < SIEVE_SIZE; p++)
        if (sieve[p])
            for (uint32_t m = p * p; m < SIEVE_SIZE; m += p) sieve[m] = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < SIEVE_SIZE; i++) count += sieve[i];
    return count;
}

/* Sorts a[lo..hi], both ends included. The indices are signed because j can drop to lo - 1, which
   is -1 at the start of the array. */
static void quicksort(uint16_t *a, int32_t lo, int32_t hi) {
    while (lo < hi) {
        const uint16_t pivot = a[lo + (hi - lo) / 2];
        int32_t i = lo, j = hi;
        /* The pivot, and later the keys already swapped, stop both scans inside the range without
           a bounds test; each swap moves both indices on, so equal keys cannot stall the loop. */
        while (i <= j) {
            while (a[i] < pivot) i++;
            while (a[j] > pivot) j--;
            if (i <= j) {
                const uint16_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        /* Recurse into the smaller part, loop on the larger one. */
        if (j - lo < hi - i) {
            /* This part holds at most half the keys, so the nesting stays within about 9 levels
               for 512 keys, however bad the pivots. */
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

static BENCH_NOINLINE uint32_t sort_keys(uint32_t *state) {
    for (uint32_t i = 0; i < SORT_COUNT; i++) keys[i] = (uint16_t)bench_next(state);
    quicksort(keys, 0, SORT_COUNT - 1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < SORT_COUNT; i += 5) sum = bench_mix(sum, keys[i]);
    return sum;
}

/* CRC-32 (the reflected 0xEDB88320 polynomial) one bit at a time. */
static BENCH_NOINLINE uint32_t crc_block(const uint8_t *data, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

/* MULU/DIVU and MULS/DIVS: 16 x 16 -> 32 bits and 32 / 16 -> 16:16. The
   dividends are chosen so that every quotient fits in 16 bits. */
static BENCH_NOINLINE uint32_t multiply_divide(uint32_t *state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; i++) {
        const uint32_t r = bench_next(state);
        /* b is made odd so that it is never zero when it divides a below. */
        const uint16_t a = (uint16_t)r, b = (uint16_t)((r >> 16) | 1);
        const int16_t sa = (int16_t)(r >> 8), sb = (int16_t)((r >> 16) ^ (r << 3));
        /* Bit 8 keeps the divisor within 256..511, so the largest 24-bit dividend gives 0xFFFFFF /
           0x100 = 0xFFFF, which just fits. */
        const uint16_t divisor = (uint16_t)((r >> 24) | 0x100);
        const int16_t sdivisor = (int16_t)((r & 0x80000000u) ? -(int32_t)divisor : divisor);
        sum = bench_mix(sum, bench_mulu16(a, b));
        sum = bench_mix(sum, bench_muls16(sa, sb));
        sum = bench_mix(sum, bench_divu16(r & 0x00FFFFFFu, divisor));
        /* The dividend runs from -4194304 to 4194303 and the divisor's magnitude is at least 256,
           so the quotient stays within -16384..16383. */
        sum = bench_mix(sum, bench_divs16((int32_t)(r & 0x007FFFFFu) - 0x400000, sdivisor));
        sum = bench_mix(sum, bench_divu16(a, b));
    }
    return sum;
}

/* The checksum takes in the final state's number, so reordering these changes the result. */
enum scan_state { SCAN_SPACE, SCAN_WORD, SCAN_NUMBER, SCAN_PUNCT, SCAN_QUOTE, SCAN_ESCAPE, SCAN_COMMENT, SCAN_END };

/* Scans the text as words, numbers, punctuation, quoted strings with
   escapes and comments; the checksum sees every token's kind and length. */
static BENCH_NOINLINE uint32_t scan_text(void) {
    enum scan_state state = SCAN_SPACE;
    uint32_t sum = 0, length = 0, number = 0;
    for (uint32_t i = 0; i < TEXT_BYTES; i++) {
        const uint8_t c = text[i];
        const int letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const int digit = c >= '0' && c <= '9';
        switch (state) {
        case SCAN_SPACE:
        case SCAN_PUNCT:
            /* c is already the character after the one that led to SCAN_PUNCT; it is folded in
               here and then classified below like one after a space. */
            if (state == SCAN_PUNCT) sum = bench_mix(sum, 0x50000u | c);
            length = 0;
            if (letter) state = SCAN_WORD;
            else if (digit) state = SCAN_NUMBER, number = c - '0';
            else if (c == '"') state = SCAN_QUOTE;
            else if (c == '#') state = SCAN_COMMENT;
            else if (c == ' ') state = SCAN_SPACE;
            else state = SCAN_PUNCT;
            break;
        case SCAN_WORD:
            /* length was zeroed at the first letter, so "fox" gives 2. The character that ends the
               word is used up here: a quote mark in that place opens no string. */
            if (letter || digit) length++;
            else sum = bench_mix(sum, 0x10000u | length), state = c == ' ' ? SCAN_SPACE : SCAN_PUNCT;
            break;
        case SCAN_NUMBER:
            if (digit) number = number * 10 + (c - '0');
            else sum = bench_mix(sum, 0x20000u ^ number), state = c == ' ' ? SCAN_SPACE : SCAN_PUNCT;
            break;
        case SCAN_QUOTE:
            if (c == '\\') state = SCAN_ESCAPE;
            else if (c == '"') sum = bench_mix(sum, 0x30000u | length), state = SCAN_SPACE;
            else length++;
            break;
        case SCAN_ESCAPE:
            length++;
            state = SCAN_QUOTE;
            break;
        case SCAN_COMMENT:
            if (c == '\n') state = SCAN_SPACE;
            break;
        case SCAN_END:
            break;
        }
        /* A zero byte overrides the switch's choice, and SCAN_END has no way out, so later bytes
           add nothing. */
        if (c == 0) state = SCAN_END;
    }
    return bench_mix(sum, (uint32_t)state);
}

static void make_text(uint32_t *state) {
    static const char alphabet[] = "the quick brown fox 0123456789 \"say \\\"hi\\\"\" # note\n,;:+-*/()";
    /* The modulo leaves out the string's closing zero, which scan_text would take for the end. */
    for (uint32_t i = 0; i < TEXT_BYTES; i++)
        text[i] = (uint8_t)alphabet[bench_next(state) % (sizeof alphabet - 1)];
}

/* The nodes are linked in a shuffled order, so each walk jumps about.
   Returns the head. */
static const struct list_node *make_list(uint32_t *state) {
    static uint16_t order[LIST_NODES];
    for (uint32_t i = 0; i < LIST_NODES; i++) order[i] = (uint16_t)i;
    /* Fisher-Yates: each slot swaps with one at or below it, so order stays a permutation and
       every node is linked exactly once. */
    for (uint32_t i = LIST_NODES - 1; i > 0; i--) {
        const uint32_t j = bench_next(state) % (i + 1);
        const uint16_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (uint32_t i = 0; i < LIST_NODES; i++) {
        nodes[order[i]].value = (uint16_t)(order[i] * 7 + 3);
        nodes[order[i]].next = i + 1 < LIST_NODES ? &nodes[order[i + 1]] : 0;
    }
    return &nodes[order[0]];
}

static BENCH_NOINLINE uint32_t walk_list(const struct list_node *head, uint32_t passes) {
    uint32_t sum = 0;
    for (uint32_t p = 0; p < passes; p++) {
        uint32_t position = 0;
        /* Node k holds 7k + 3, whose low two bits take each value for a quarter of the nodes, so
           four passes add each node once; position ties the sum to the link order. */
        for (const struct list_node *n = head; n; n = n->next, position++)
            if ((n->value & 3) == (p & 3)) sum += n->value ^ position;
    }
    return sum;
}

uint32_t bench_mixed(void) {
    uint32_t state = 0x2545F491u, sum = 0;
    const uint32_t reps = BENCH_REPS(22, 950);
    /* make_text and make_list draw from one generator, as do sort_keys and multiply_divide below,
       so changing their order or number of draws changes the checksum. */
    make_text(&state);
    const struct list_node *head = make_list(&state);
    for (uint32_t r = 0; r < reps; r++) {
        sum = bench_mix(sum, copy_and_fill(r));
        sum = bench_mix(sum, count_primes());
        sum = bench_mix(sum, sort_keys(&state));
        sum = bench_mix(sum, crc_block(text, CRC_BYTES));
        sum = bench_mix(sum, multiply_divide(&state));
        /* Changed after the CRC, so scan_text sees the new letter now and crc_block from the next
           repetition on. */
        text[r % TEXT_BYTES] = (uint8_t)('a' + r % 26);
        sum = bench_mix(sum, scan_text());
        sum = bench_mix(sum, walk_list(head, 4));
    }
    return sum;
}
