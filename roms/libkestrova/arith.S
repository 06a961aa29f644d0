| 32-bit multiply, divide and remainder for code compiled with -m68000.
| GCC calls these for 32-bit * / % because the 68000 multiplies and divides
| only 16-bit operands. The Debian libgcc is built for the 68020 and reaches
| its own helpers with BSR.L, which the 68000 does not have, so we bring ours.
| Calling convention: arguments on the stack, result in D0; D0, D1, A0 and
| A1 are scratch, everything else is preserved.

    .text

| a * b (mod 2^32) = lo(a)*lo(b) + ((hi(a)*lo(b) + lo(a)*hi(b)) << 16)
    .globl  __mulsi3
__mulsi3:
    move.w  4(%sp),%d0              | hi(a)
    mulu.w  10(%sp),%d0             | hi(a) * lo(b)
    move.w  8(%sp),%d1              | hi(b)
    mulu.w  6(%sp),%d1              | hi(b) * lo(a)
    add.w   %d1,%d0                 | only the low word survives the shift
    swap    %d0
    clr.w   %d0
    move.w  6(%sp),%d1
    mulu.w  10(%sp),%d1             | lo(a) * lo(b)
    add.l   %d1,%d0
    rts

| Unsigned 32-bit division: D0 = n, D1 = d in; D0 = n / d, D1 = n % d out.
| Uses D2 and D3. A zero divisor raises the 68000's divide-by-zero trap.
udiv32:
    cmp.l   #0x10000,%d1
    bcc.s   .Lwide
    | 16-bit divisor: two DIVU steps, high half first; the remainder of the
    | first is below d, so the second quotient fits in 16 bits.
    move.l  %d0,%d2
    clr.w   %d2
    swap    %d2                     | D2 = n >> 16
    divu.w  %d1,%d2                 | D2 = r1:q1
    swap    %d0
    move.w  %d2,%d0
    swap    %d0                     | D0 = q1:lo(n)
    move.w  %d0,%d2                 | D2 = r1:lo(n)
    divu.w  %d1,%d2                 | D2 = r2:q2
    move.w  %d2,%d0                 | D0 = q1:q2
    clr.w   %d2
    swap    %d2
    move.l  %d2,%d1
    rts
.Lwide:
    | Divisor of 17 bits or more: the quotient has at most 16 bits and the
    | first 16 steps of long division only bring down n >> 16, so start
    | there and shift in the low half of n, one quotient bit per step.
    move.l  %d0,%d2
    clr.w   %d2
    swap    %d2                     | D2 = partial remainder = n >> 16
    swap    %d0
    clr.w   %d0                     | D0 = lo(n) << 16; quotient bits enter below
    moveq   #15,%d3
.Lstep:
    add.l   %d0,%d0                 | next dividend bit into X
    addx.l  %d2,%d2                 | remainder * 2 + bit; C when it passed 2^32
    bcs.s   .Lsubtract
    cmp.l   %d1,%d2
    bcs.s   .Lnext
.Lsubtract:
    sub.l   %d1,%d2
    addq.w  #1,%d0
.Lnext:
    dbra    %d3,.Lstep
    move.l  %d2,%d1
    rts

    .globl  __udivsi3
__udivsi3:
    movem.l %d2-%d3,-(%sp)
    movem.l 12(%sp),%d0-%d1
    bsr.w   udiv32
    movem.l (%sp)+,%d2-%d3
    rts

    .globl  __umodsi3
__umodsi3:
    movem.l %d2-%d3,-(%sp)
    movem.l 12(%sp),%d0-%d1
    bsr.w   udiv32
    move.l  %d1,%d0
    movem.l (%sp)+,%d2-%d3
    rts

| Signed division truncates toward zero: divide the magnitudes, then give
| the quotient the sign of a ^ b.
    .globl  __divsi3
__divsi3:
    movem.l %d2-%d4,-(%sp)
    movem.l 16(%sp),%d0-%d1
    move.l  %d0,%d4
    eor.l   %d1,%d4
    tst.l   %d0
    bpl.s   1f
    neg.l   %d0
1:  tst.l   %d1
    bpl.s   2f
    neg.l   %d1
2:  bsr.w   udiv32
    tst.l   %d4
    bpl.s   3f
    neg.l   %d0
3:  movem.l (%sp)+,%d2-%d4
    rts

| The signed remainder takes the sign of the dividend.
    .globl  __modsi3
__modsi3:
    movem.l %d2-%d4,-(%sp)
    movem.l 16(%sp),%d0-%d1
    move.l  %d0,%d4
    bpl.s   1f
    neg.l   %d0
1:  tst.l   %d1
    bpl.s   2f
    neg.l   %d1
2:  bsr.w   udiv32
    move.l  %d1,%d0
    tst.l   %d4
    bpl.s   3f
    neg.l   %d0
3:  movem.l (%sp)+,%d2-%d4
    rts

    .section .note.GNU-stack,"",@progbits
