| Stand-in resources for the resource hook at ROM offset 0xE740 (hooks.c):
| two pieces of system patch code shaped like those the hook edits, 'ptch'
| 34 and 'lpch' 6, and a 'ptch' 35 like 'ptch' 34 that it must leave alone.
| Each lies in RAM as a relocatable heap block would, behind the 8-byte
| block header whose 24-bit size the hook reads, and is reached through a
| master pointer. Also the Resource Manager routine the hook calls through
| 0x7F0, and the call into the hook itself.

    .set    via_base, 0x1D4         | long: the VIA's address
    .set    adb_state, 0x5F0
    .set    adb_base, 0xCF8         | long: the ADB device table

| A test of the VIA's ADB state bits that waits for them: the hook's
| pattern, then the branch 14 bytes from its start that it removes.
    .macro  via_wait
1:  movea.l via_base.w,%a1
    move.b  (%a1),%d0
    andi.b  #0x30,%d0
    cmpi.b  #0x30,%d0
    bne.s   1b
    .endm

| A heap block header: tag 2 (relocatable) and the block's physical size,
| header included, then the relative handle (unused here).
    .macro  block_header start, end
    .long   0x80000000 + (\end - \start)
    .long   0
    .endm

| 'ptch' 34 and 'ptch' 35: two waits on the VIA, a store to 0x5F0, and the
| store's bytes once more at an odd offset, inside data.
    .macro  ptch_code name
    .globl  \name, \name\()_wait_1, \name\()_wait_2, \name\()_store, \name\()_end
\name:
    via_wait
\name\()_wait_1 = . - 2
    move.l  %d0,adb_state.w
\name\()_store = . - 4
    via_wait
\name\()_wait_2 = . - 2
    rts
    .byte   0x00, 0x21, 0xC0, 0x05, 0xF0, 0x00
    .endm

    .data
    .balign 4

ptch_34_block:
    block_header ptch_34_block, ptch_34_end
    ptch_code ptch_34
    .balign 4
ptch_34_end:

ptch_35_block:
    block_header ptch_35_block, ptch_35_end
    ptch_code ptch_35
    .balign 4
ptch_35_end:

| 'lpch' 6: the hook looks only at two fixed places, the VIA test at 0x7E
| and the ADB operation routine at 0x2C; the VIA test at 4 stays. Before
| the hook the routine answers nothing (its reply stays empty); after it,
| the routine is a jump to the emulator's own.
    .globl  lpch_6, lpch_6_adb_op, lpch_6_end
lpch_6_block:
    block_header lpch_6_block, lpch_6_end
lpch_6:
    moveq   #0,%d0
    rts
    via_wait
    .org    lpch_6 + 0x2C
lpch_6_adb_op:
    movem.l %d3/%a2-%a3,-(%sp)
    movea.l adb_base.w,%a3
    moveq   #-1,%d0
    movem.l (%sp)+,%d3/%a2-%a3
    rts
    .org    lpch_6 + 0x7E
    via_wait
    rts
    .balign 4
lpch_6_end:
| The header of a free block ends the heap.
    .long   0, 0

    .globl  ptch_34_master, ptch_35_master, lpch_6_master
ptch_34_master:
    .long   ptch_34
ptch_35_master:
    .long   ptch_35
lpch_6_master:
    .long   lpch_6

    .text

| The Resource Manager routine at 0x7F0, called by the hook with the
| registers its caller set: D3 = type, A2 = the id's address. The handle,
| or 0 when there is no such resource, goes back in A0.
    .globl  resource_routine
resource_routine:
    moveq   #0,%d0
    move.w  (%a2),%d0
    move.l  %d0,-(%sp)
    move.l  %d3,-(%sp)
    jsr     stand_in_resource
    addq.l  #8,%sp
    movea.l %d0,%a0
    rts

| uint32_t call_resource_hook(uint32_t type, const uint16_t *id): loads a
| resource through the ROM's resource loading at 0xE740, as the Resource
| Manager does; returns the handle it leaves in A0. The host call may
| change any register, so all that C code keeps are saved.
    .globl  call_resource_hook
call_resource_hook:
    movem.l %d2-%d7/%a2-%a6,-(%sp)
    move.l  48(%sp),%d3
    movea.l 52(%sp),%a2
    jsr     rom_resource_hook
    move.l  %a0,%d0
    movem.l (%sp)+,%d2-%d7/%a2-%a6
    rts

    .section .note.GNU-stack,"",@progbits
