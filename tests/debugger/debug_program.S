| The debugger's test program, a ROM image of its own with fixed addresses
| that the session tests name. It writes a hostret at address 0, calls a
| subroutine, runs a short DBRA loop and a long one (more than 10,000
| instructions), and jumps to 0, which ends the emulation. 68000 only.

    .text
    .long   0x003F0000              | initial supervisor stack pointer
    .long   0x00440000              | initial PC
    | The ROM patches write below offset 0x40000: the code starts there.
    .org    0x40000
start:
    move.w  #0xFF0E,0x0.w           | 440000
    moveq   #-1,%d0                 | 440006
    jsr     sub(%pc)                | 440008
    moveq   #3,%d1                  | 44000c
loop:
    addq.l  #1,%d2                  | 44000e
    dbra    %d1,loop                | 440010
    move.w  #0x3000,%d4             | 440014
long_loop:
    subq.l  #1,%d5                  | 440018
    dbra    %d4,long_loop           | 44001a
    jmp     0x0.w                   | 44001e

    .org    0x40100
sub:
    addq.l  #1,%d6                  | 440100
    rts                             | 440102
