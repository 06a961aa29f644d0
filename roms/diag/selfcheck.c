/* The CPU self-check: each routine of selfcheck.S against the D0 and the
   condition codes worked out for it by hand. The checksum folds every
   result, so two runs that pass show the same one. */
#include "diag.h"

/* Bit values of the 68000's condition codes as they sit in the low byte of the status register, so
   the flags of a table row compare directly with the value run_check stores. */
#define X 0x10
#define N 0x08
#define Z 0x04
#define V 0x02
#define C 0x01
#define ALL (X | N | Z | V | C)

/* One row of the table: a routine, the D0 it must leave and the flags it must leave. The name is a
   string literal, so run_selfcheck can hand out the pointer without copying. */
struct check {
    const char *name;
    void (*routine)(void);
    uint32_t d0;
    /* Only flags in mask count. divu_overflow expects V with mask X | V | C (0x13), so N and Z may
       come out either way; chk has mask 0 and is judged on D0 alone. */
    uint8_t ccr, mask; /* flags the 68000 leaves undefined are masked out */
};

/* CHECK and ROUTINE take the same four arguments, so the one list CHECKS can be expanded twice,
   and the prototypes and the table can't drift apart. A new row needs a routine whose symbol is
   its name prefixed with check_, or the link fails. */
#define CHECK(name, d0, ccr, mask) {#name, check_##name, d0, ccr, mask},
#define ROUTINE(name, d0, ccr, mask) void check_##name(void);

/* name, D0, flags, flags that count */
#define CHECKS(F)                                                                                  \
    F(add_overflow, 0x80000000, N | V, ALL)                                                        \
    F(add_byte_carry, 0x00000010, X | C, ALL)                                                      \
    F(sub_word_borrow, 0x0001FFFF, X | N | C, ALL)                                                 \
    F(addx_chain, 0x00000001, 0, ALL)                                                              \
    F(subx_with_extend, 0x0000FFFF, X | N | C, ALL)                                                \
    F(neg_long, 0xFFFFFFFF, X | N | C, ALL)                                                        \
    F(negx_byte, 0x000000FF, X | N | C, ALL)                                                       \
    F(cmp_long, 0x00000005, N | C, ALL)                                                            \
    F(cmpa_sign_extends, 0x00000000, Z, ALL)                                                       \
    F(logic, 0x02047908, 0, ALL)                                                                   \
    F(lsl_carry_out, 0x00000002, X | C, ALL)                                                       \
    F(asr_word, 0x0000E003, X | N | C, ALL)                                                        \
    F(lsr_by_zero, 0x00000080, X, ALL)                                                             \
    F(lsr_by_40, 0x00000000, Z, ALL)                                                               \
    F(asr_by_40, 0xFFFFFFFF, X | N | C, ALL)                                                       \
    F(asl_overflow, 0x00000080, N | V, ALL)                                                        \
    F(rotates, 0x34562703, C, ALL)                                                                 \
    F(rotates_through_extend, 0x00000000, X | Z | C, ALL)                                          \
    F(roxl_by_zero, 0x00000005, X | C, ALL)                                                        \
    F(bit_register, 0x80000002, Z, ALL)                                                            \
    F(bit_memory, 0x00000003, Z, ALL)                                                              \
    F(mulu, 0xFFFE0001, N, ALL)                                                                    \
    F(muls, 0xFFFFFFEB, N, ALL)                                                                    \
    F(divu, 0x00012710, 0, ALL)                                                                    \
    F(divu_overflow, 0x00100000, V, X | V | C)                                                     \
    F(divs, 0xFFFFFFFD, N, ALL)                                                                    \
    F(divide_by_zero, 0x00000001, 0, ALL)                                                          \
    F(abcd, 0x00000083, 0, X | Z | C)                                                              \
    F(sbcd, 0x00000004, 0, X | Z | C)                                                              \
    F(nbcd, 0x00000099, X | C, X | Z | C)                                                          \
    F(ext_swap, 0xFFF0FFFF, N, ALL)                                                                \
    F(moveq_keeps_extend, 0xFFFFFF80, X | N, ALL)                                                  \
    F(addressing_modes, 0x5566AB56, X | V | C, ALL)                                                \
    F(movem, 0x00000123, 0, ALL)                                                                   \
    F(movem_word_sign_extends, 0xFFFF8001, N, ALL)                                                 \
    F(link_unlk, 0x00000008, 0, ALL)                                                               \
    F(dbra_loop, 0x0000001E, 0, ALL)                                                               \
    F(scc, 0xFFFF0000, Z, ALL)                                                                     \
    F(branches_and_calls, 0x00000008, 0, ALL)                                                      \
    F(trap_and_rte, 0x00000101, X, ALL)                                                            \
    F(chk, 0x00000015, 0, 0)                                                                       \
    F(tas, 0x00000081, 0, ALL)                                                                     \
    F(movep, 0x00002233, ALL, ALL)                                                                 \
    F(adda_sign_extends, 0x0000FFFF, ALL, ALL)                                                     \
    F(clr_word, 0xFFFF0000, Z, ALL)                                                                \
    F(cmpm_strings, 0x00000003, N | C, ALL)                                                        \
    F(status_register, 0x00002704, Z, ALL)                                                         \
    F(ccr_logic, 0x00000000, X, ALL)                                                               \
    F(exg, 0x9ABCDEF0, N | V, ALL)                                                                 \
    F(lea_long_index, 0x00011002, 0, ALL)

/* The prototypes must come before the table, whose initialisers take the routines' addresses. */
CHECKS(ROUTINE)

static const struct check checks[] = {CHECKS(CHECK)};

/* Runs one routine, returns the D0 it left and stores its condition codes through ccr. */
uint32_t run_check(void (*routine)(void), uint32_t *ccr);

/* Mixes one result into a running sum. The rotation makes the order of rows matter: from 0, the
   first row (0x80000000, flags 0x0A) gives 0x8000000A; the second rotates that to 0x150, XORs 0x10
   to get 0x140 and adds 0x11, giving 0x151. */
static uint32_t fold(uint32_t sum, uint32_t d0, uint32_t ccr) {
    sum = (sum << 5 | sum >> 27) ^ d0;
    return sum + ccr;
}

/* Runs the whole table even after a failure, so failed counts each bad row. got_d0 and got_ccr are
   written only when a row fails, so they mean something only while first_failure is not null. */
void run_selfcheck(struct selfcheck_result *r) {
    r->checks = (int)(sizeof checks / sizeof checks[0]);
    r->failed = 0;
    r->checksum = 0;
    r->first_failure = 0;
    /* The same fold over the table's own values, kept in step with the measured one. */
    uint32_t expected_sum = 0;
    for (int i = 0; i < r->checks; i++) {
        const struct check *c = &checks[i];
        uint32_t ccr = 0;
        const uint32_t d0 = run_check(c->routine, &ccr);
        /* Masking before folding keeps undefined flags out of the checksum, which could otherwise
           differ between two passing runs. */
        r->checksum = fold(r->checksum, d0, ccr & c->mask);
        expected_sum = fold(expected_sum, c->d0, c->ccr & c->mask);
        if (d0 != c->d0 || (ccr & c->mask) != (c->ccr & c->mask)) {
            /* Must be tested before failed is incremented: zero here marks the first bad row, the
               one whose details are kept. got_ccr holds the flags unmasked. */
            if (!r->failed) {
                r->first_failure = c->name;
                r->got_d0 = d0;
                r->got_ccr = ccr;
            }
            r->failed++;
        }
    }
    /* With no failed row both sums were folded from equal values, so a difference means the
       folding itself went wrong. It counts as one failure, with first_failure still null. When
       rows have failed, differing sums are expected and add nothing. */
    if (expected_sum != r->checksum && !r->failed) r->failed = 1;
}
