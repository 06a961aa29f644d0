| Measures the emulated 68000's speed from inside the machine against the
| host clock: counts the turns of a seven-instruction loop, which reads the
| clock through the ROM's patched clock routine, over one second from one
| change of the clock's seconds to the next. Leaves the instructions per
| second as the first screen long, most significant byte first; then
| returns, and the emulation ends. The clock, unlike the 60 Hz tick, keeps
| its pace however late the host delivers the ticks.

#include "memory/mac_screen.h"

    .equ    read_clock, 0x40A190    | hostcall 6; MOVEQ #0,D0; RTS
    .equ    time, 0x20C             | the clock's seconds, written by it
    .equ    screen, MAC_SCREEN_ADDRESS

    .text
    .globl  main
main:
    movem.l %d1/%d3,-(%sp)
    jsr     read_clock
    move.l  time,%d3
1:  jsr     read_clock              | wait for the seconds to change
    cmp.l   time,%d3
    beq.s   1b
    move.l  time,%d3
    moveq   #0,%d1
2:  addq.l  #1,%d1                  | the counted loop: ADDQ, JSR, hostcall,
    jsr     read_clock              | MOVEQ, RTS, CMP, BEQ
    cmp.l   time,%d3
    beq.s   2b
    move.l  %d1,%d0                 | turns * 7 = instructions in one second
    lsl.l   #3,%d0
    sub.l   %d1,%d0
    move.l  %d0,screen
    movem.l (%sp)+,%d1/%d3
    rts

    .section .note.GNU-stack,"",@progbits
