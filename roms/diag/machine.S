| The diagnostics ROM's exception handlers and the glue between its C code
| and the 68000 registers: the A-line trap entry, the level-1 interrupt,
| the ADB service routines, IODone, calls into ROM and driver code with
| registers set, and the calibrated loop that measures the speed.

    .text

| A-line: a Macintosh OS trap from 68000 code. The 68000 stacks the
| address of the trap word itself; the return goes behind it.
    .globl  aline_handler
aline_handler:
    subq.l  #2,%sp
    movem.l %d1-%d2/%a2,-(%sp)
    move.l  16(%sp),%a2
    moveq   #0,%d2
    move.w  (%a2)+,%d2
    move.l  %a2,16(%sp)
    jmp     rom_trap_dispatch

| Level 1: the VIA. Its flag register at 0xEFFBFE says which source is
| pending; a source is acknowledged by writing its bit back. The 60 Hz
| source runs the tick work, the one-second source re-reads the clock
| chip into the time at 0x20C.
    .set    via_ifr, 0xEFFBFE
    .set    via_ier, 0xEFFDFE
    .globl  level1_handler
level1_handler:
    movem.l %d0-%d3/%a0-%a3,-(%sp)
    move.b  via_ifr,%d3
    and.b   via_ier,%d3
    btst    #1,%d3
    beq.s   1f
    move.b  #0x02,via_ifr
    jsr     rom_tick_work
    jsr     chime_tick
1:  btst    #0,%d3
    beq.s   2f
    move.b  #0x01,via_ifr
    jsr     rom_read_clock
2:  movem.l (%sp)+,%d0-%d3/%a0-%a3
    rte

| Level 7: the programmer's interrupt switch, which no mask holds off. The
| count is shown by the live loop.
    .globl  level7_handler
level7_handler:
    addq.l  #1,switch_presses
    rte

| Any other exception: shown on the screen, then the machine stops.
    .globl  unexpected_handler
unexpected_handler:
    move.w  #0x2700,%sr
    move.l  2(%sp),-(%sp)
    jsr     show_unexpected_exception
1:  stop    #0x2700
    bra.s   1b

| ADB service routines, called by the tick work with A0 = the reply (a
| count byte, then the data bytes), A2 = the device's data area and D0 =
| the command. The C side takes the reply.
    .globl  keyboard_service
keyboard_service:
    movem.l %d0-%d1/%a0-%a1,-(%sp)
    move.l  %a0,-(%sp)
    jsr     keyboard_reply
    addq.l  #4,%sp
    movem.l (%sp)+,%d0-%d1/%a0-%a1
    rts

    .globl  mouse_service
mouse_service:
    movem.l %d0-%d1/%a0-%a1,-(%sp)
    move.l  %a0,-(%sp)
    jsr     mouse_reply
    addq.l  #4,%sp
    movem.l (%sp)+,%d0-%d1/%a0-%a1
    rts

| IODone (the long at 0x8FC): a driver hands a finished request here with
| A0 = its parameter block and D0 = the result, which goes to ioResult.
    .globl  io_done
io_done:
    move.w  %d0,16(%a0)
    rts

| void call_rom(uint32_t address, struct rom_regs *r): runs the routine at
| address with D0, A0, A1 from r and stores them back into r afterwards.
| Routines that end in host calls may change any register, so all that C
| code keeps are saved here.
    .globl  call_rom
call_rom:
    movem.l %d2-%d7/%a2-%a6,-(%sp)
    move.l  48(%sp),%a2
    move.l  52(%sp),%a3
    move.l  (%a3),%d0
    move.l  4(%a3),%a0
    move.l  8(%a3),%a1
    move.l  %a3,-(%sp)
    jsr     (%a2)
    move.l  (%sp)+,%a3
    move.l  %d0,(%a3)
    move.l  %a0,4(%a3)
    move.l  %a1,8(%a3)
    movem.l (%sp)+,%d2-%d7/%a2-%a6
    rts

| uint32_t count_passes(uint32_t ticks): waits for the next tick to begin,
| then counts passes of a three-instruction loop until `ticks` more have
| passed. On a 7.83 MHz 68000 one pass takes 36 clocks.
    .set    ticks_global, 0x16A
    .globl  count_passes
count_passes:
    move.l  4(%sp),%d1
    move.l  ticks_global.w,%d0
1:  cmp.l   ticks_global.w,%d0
    beq.s   1b
    addq.l  #1,%d0
    add.l   %d0,%d1
    moveq   #0,%d0
2:  addq.l  #1,%d0
    cmp.l   ticks_global.w,%d1
    bgt.s   2b
    rts

    .section .note.GNU-stack,"",@progbits
