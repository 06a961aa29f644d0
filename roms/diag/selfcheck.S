| The CPU self-check: small routines, each of which works one family of
| instructions and returns its result in D0 and the condition codes that
| its last flag-setting instruction left in D1 (read from SR in
| supervisor mode; MOVE from CCR is not a 68000 instruction). The expected
| values are worked out by hand from the 68000's definition and listed
| beside each routine in selfcheck.c.

    .text

| uint32_t run_check(void (*routine)(void), uint32_t *ccr)
    .globl  run_check
run_check:
    movem.l %d2-%d7/%a2-%a6,-(%sp)
    move.l  48(%sp),%a2
    moveq   #0,%d0
    moveq   #0,%d1
    move.w  #0,%ccr
    jsr     (%a2)
    move.l  52(%sp),%a0
    and.l   #0x1F,%d1
    move.l  %d1,(%a0)
    movem.l (%sp)+,%d2-%d7/%a2-%a6
    rts

    .macro  check name
    .globl  check_\name
check_\name:
    .endm
    .macro  done
    move.w  %sr,%d1
    rts
    .endm

    check add_overflow
    move.w  #0,%ccr
    move.l  #0x7FFFFFFF,%d0
    moveq   #1,%d2
    add.l   %d2,%d0
    done

    check add_byte_carry
    move.l  #0xF0,%d0
    add.b   #0x20,%d0
    done

    check sub_word_borrow
    move.l  #0x00010005,%d0
    sub.w   #6,%d0
    done

    check addx_chain
    move.l  #0xFFFFFFFF,%d2
    moveq   #1,%d3
    moveq   #0,%d4
    moveq   #0,%d5
    add.l   %d3,%d2
    addx.l  %d5,%d4
    move.w  %sr,%d1
    move.l  %d4,%d0
    or.l    %d2,%d0
    rts

    check subx_with_extend
    moveq   #5,%d0
    moveq   #5,%d2
    move.w  #0x10,%ccr
    subx.w  %d2,%d0
    done

    check neg_long
    moveq   #1,%d0
    neg.l   %d0
    done

    check negx_byte
    moveq   #0,%d0
    move.w  #0x14,%ccr
    negx.b  %d0
    done

    check cmp_long
    moveq   #5,%d0
    moveq   #7,%d2
    move.w  #0,%ccr
    cmp.l   %d2,%d0
    done

    check cmpa_sign_extends
    move.l  #0xFFFFFFFF,%a0
    move.w  #0,%ccr
    cmpa.w  #0xFFFF,%a0
    done

    check logic
    move.l  #0x12345678,%d0
    and.l   #0x0F0F0F0F,%d0
    or.w    #0x8000,%d0
    eor.b   #0xFF,%d0
    move.w  #0,%ccr
    not.w   %d0
    done

    check lsl_carry_out
    move.l  #0x80000001,%d0
    move.w  #0,%ccr
    lsl.l   #1,%d0
    done

    check asr_word
    move.l  #0x800F,%d0
    asr.w   #2,%d0
    done

    check lsr_by_zero
    move.l  #0x80,%d0
    moveq   #0,%d2
    move.w  #0x10,%ccr
    lsr.l   %d2,%d0
    done

    check lsr_by_40
    moveq   #-1,%d0
    moveq   #40,%d2
    lsr.l   %d2,%d0
    done

    check asr_by_40
    move.l  #0x80000000,%d0
    moveq   #40,%d2
    asr.l   %d2,%d0
    done

    check asl_overflow
    moveq   #0x40,%d0
    asl.b   #1,%d0
    done

    check rotates
    move.l  #0x12345678,%d0
    move.w  #0,%ccr
    rol.l   #8,%d0
    ror.w   #4,%d0
    rol.b   #1,%d0
    done

    check rotates_through_extend
    moveq   #0,%d0
    move.w  #0x10,%ccr
    roxl.w  #1,%d0
    roxr.l  #1,%d0
    done

    check roxl_by_zero
    moveq   #5,%d0
    moveq   #0,%d2
    move.w  #0x10,%ccr
    roxl.l  %d2,%d0
    done

    check bit_register
    moveq   #0,%d0
    move.w  #0,%ccr
    bset    #5,%d0
    bchg    #5,%d0
    bset    #31,%d0
    btst    #31,%d0
    moveq   #33,%d2
    move.w  #0,%ccr
    bchg    %d2,%d0
    done

    check bit_memory
    lea     -4(%sp),%sp
    move.l  %sp,%a0
    move.b  #1,(%a0)
    move.w  #0,%ccr
    bset    #9,(%a0)
    move.w  %sr,%d1
    moveq   #0,%d0
    move.b  (%a0),%d0
    lea     4(%sp),%sp
    rts

    check mulu
    move.l  #0xFFFF,%d0
    mulu.w  #0xFFFF,%d0
    done

    check muls
    move.l  #0xFFFD,%d0
    muls.w  #7,%d0
    done

    check divu
    move.l  #100001,%d0
    divu.w  #10,%d0
    done

    check divu_overflow
    move.l  #0x00100000,%d0
    divu.w  #1,%d0
    done

    check divs
    moveq   #-7,%d0
    divs.w  #2,%d0
    done

| The zero-divide trap returns behind the DIVU with D7 counted up.
    check divide_by_zero
    move.l  0x14.w,-(%sp)
    move.l  #zero_divide,0x14.w
    moveq   #0,%d7
    move.l  #1234,%d0
    moveq   #0,%d2
    divu.w  %d2,%d0
    move.l  (%sp)+,0x14.w
    move.w  #0,%ccr
    move.l  %d7,%d0
    done
zero_divide:
    addq.l  #1,%d7
    rte

    check abcd
    moveq   #0x45,%d0
    moveq   #0x38,%d2
    move.w  #0x04,%ccr
    abcd    %d2,%d0
    done

    check sbcd
    moveq   #0x10,%d0
    moveq   #0x05,%d2
    move.w  #0x14,%ccr
    sbcd    %d2,%d0
    done

    check nbcd
    moveq   #0x01,%d0
    move.w  #0x04,%ccr
    nbcd    %d0
    done

    check ext_swap
    move.l  #0xF0,%d0
    ext.w   %d0
    ext.l   %d0
    swap    %d0
    done

    check moveq_keeps_extend
    move.w  #0x1F,%ccr
    moveq   #-128,%d0
    done

    check addressing_modes
    lea     -16(%sp),%sp
    move.l  %sp,%a1
    move.l  #0x11223344,(%a1)
    move.l  #0x55667788,4(%a1)
    moveq   #4,%d2
    move.l  0(%a1,%d2.w),%d0
    add.w   2(%a1),%d0
    move.w  check_word(%pc),%d3
    add.w   %d3,%d0
    lea     8(%a1),%a0
    move.b  -(%a0),%d3
    move.w  #0,%ccr
    add.b   %d3,%d0
    move.w  %sr,%d1
    lea     16(%sp),%sp
    rts
check_word:
    .short  0x0102              | ori.b #imm,%d2 if ever executed: harmless

    check movem
    moveq   #1,%d2
    moveq   #2,%d3
    moveq   #3,%d4
    movem.l %d2-%d4,-(%sp)
    movem.l (%sp)+,%d5-%d7
    moveq   #0,%d0
    move.b  %d5,%d0
    lsl.w   #4,%d0
    or.b    %d6,%d0
    lsl.w   #4,%d0
    or.b    %d7,%d0
    done

    check movem_word_sign_extends
    move.w  #0x8001,-(%sp)
    movem.w (%sp)+,%d0
    move.w  #0,%ccr
    tst.l   %d0
    done

    check link_unlk
    link    %a6,#-8
    move.l  %a6,%d0
    sub.l   %sp,%d0
    unlk    %a6
    done

    check dbra_loop
    moveq   #0,%d0
    moveq   #9,%d2
1:  addq.l  #3,%d0
    dbra    %d2,1b
    done

    check scc
    moveq   #0,%d0
    moveq   #-1,%d2
    moveq   #1,%d3
    cmp.l   %d3,%d2
    slt     %d4
    shi     %d5
    sge     %d6
    scs     %d7
    move.b  %d4,%d0
    lsl.l   #8,%d0
    move.b  %d5,%d0
    lsl.l   #8,%d0
    move.b  %d6,%d0
    lsl.l   #8,%d0
    move.b  %d7,%d0
    done

    check branches_and_calls
    moveq   #0,%d0
    bsr.s   1f
    jsr     2f
    pea     5.w
    move.l  (%sp)+,%d2
    add.l   %d2,%d0
    move.w  %sr,%d1
    tst.l   %d0
    bne.w   3f
    moveq   #-1,%d0
3:  rts
1:  addq.l  #1,%d0
    rts
2:  addq.l  #2,%d0
    rts

| TRAP #15 and RTE: the handler's own flags do not survive the return.
    check trap_and_rte
    move.l  0xBC.w,-(%sp)
    move.l  #trap_15,0xBC.w
    moveq   #1,%d0
    move.w  #0x10,%ccr
    trap    #15
    move.w  %sr,%d1
    move.l  (%sp)+,0xBC.w
    rts
trap_15:
    add.l   #0x100,%d0
    rte

    check chk
    move.l  0x18.w,-(%sp)
    move.l  #chk_trap,0x18.w
    moveq   #5,%d0
    chk.w   #10,%d0
    moveq   #12,%d2
    chk.w   #10,%d2
    move.l  (%sp)+,0x18.w
    done
chk_trap:
    add.l   #0x10,%d0
    rte

    check tas
    lea     -4(%sp),%sp
    move.l  %sp,%a0
    move.b  #1,(%a0)
    move.w  #0,%ccr
    tas     (%a0)
    move.w  %sr,%d1
    moveq   #0,%d0
    move.b  (%a0),%d0
    lea     4(%sp),%sp
    rts

    check movep
    lea     -8(%sp),%sp
    move.l  %sp,%a0
    clr.l   (%a0)
    clr.l   4(%a0)
    move.l  #0x11223344,%d2
    movep.l %d2,0(%a0)
    moveq   #0,%d0
    move.w  #0x1F,%ccr
    movep.w 2(%a0),%d0
    move.w  %sr,%d1
    lea     8(%sp),%sp
    rts

    check adda_sign_extends
    move.l  #0x10000,%a0
    move.w  #0x1F,%ccr
    adda.w  #0xFFFF,%a0
    move.l  %a0,%d0
    move.w  #0x1F,%ccr
    addq.l  #1,%a0
    done

    check clr_word
    moveq   #-1,%d0
    move.w  #0,%ccr
    clr.w   %d0
    done

    check cmpm_strings
    lea     string_1(%pc),%a0
    lea     string_2(%pc),%a1
    moveq   #-1,%d0
1:  addq.l  #1,%d0
    cmpm.b  (%a0)+,(%a1)+
    beq.s   1b
    done

    check status_register
    moveq   #0,%d0
    move.w  %sr,%d2
    move.w  #0x2704,%sr
    move.w  %sr,%d0
    move.w  %sr,%d1
    move.w  %d2,%sr
    rts

    check ccr_logic
    moveq   #0,%d0
    move.w  #0,%ccr
    ori     #0x11,%ccr
    eori    #0x01,%ccr
    andi    #0x1E,%ccr
    done

    check exg
    move.l  #0x12345678,%d0
    move.l  #0x9ABCDEF0,%a0
    move.w  #0x0A,%ccr
    exg     %d0,%a0
    done

    check lea_long_index
    move.l  #0x1000,%a0
    move.l  #0x10000,%d2
    lea     2(%a0,%d2.l),%a1
    move.l  %a1,%d0
    done

    .section .rodata
string_1:
    .ascii  "abcX"
string_2:
    .ascii  "abcW"

    .section .note.GNU-stack,"",@progbits
