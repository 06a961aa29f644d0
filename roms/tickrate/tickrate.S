| Measures the emulated 68000's speed from inside the machine: counts the
| turns of a three-instruction loop between 60 Hz flags of the VIA (polled,
| with the interrupt left disabled) over 60 ticks, about one second, and
| leaves the instructions per second as the first screen long, most
| significant byte first; then returns, and the emulation ends.

    .equ    via_ifr, 0xEFFBFE       | interrupt flags: bit 1 is the 60 Hz source
    .equ    screen, 0x3FA700
    .equ    ticks, 60

    .text
    .globl  main
main:
    movem.l %d1-%d2/%a0,-(%sp)
    lea     via_ifr,%a0
    move.b  #0x7F,(%a0)             | clear every flag
1:  btst    #1,(%a0)                | wait for a tick edge to start on
    beq.s   1b
    move.b  #0x02,(%a0)
    moveq   #0,%d1
    move.w  #ticks-1,%d2
2:  addq.l  #1,%d1                  | the counted loop: three instructions
    btst    #1,(%a0)
    beq.s   2b
    move.b  #0x02,(%a0)
    dbra    %d2,2b
    move.l  %d1,%d0                 | turns * 3 = instructions in 60 ticks
    add.l   %d1,%d0
    add.l   %d1,%d0
    move.l  %d0,screen
    movem.l (%sp)+,%d1-%d2/%a0
    rts

    .section .note.GNU-stack,"",@progbits
