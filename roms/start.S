| Start-up of our ROM images: reset vectors, .data copied from ROM to RAM,
| .bss cleared, main called, and the emulation ended with the hostret word.
| 68000 instructions only. The linker script aligns the RAM sections to four
| bytes, so both loops move longs.

#include "memory/guest_abi.h"

    .section .vectors,"a"
    .long   __stack_top             | initial supervisor stack pointer
    .long   _start                  | initial PC

    .section .text.start,"ax"
    .globl  _start
_start:
    lea     __data_load,%a0
    lea     __data_start,%a1
    lea     __data_end,%a2
1:  cmpa.l  %a2,%a1
    bcc.s   2f
    move.l  (%a0)+,(%a1)+
    bra.s   1b

2:  lea     __bss_start,%a1
    lea     __bss_end,%a2
    moveq   #0,%d0
3:  cmpa.l  %a2,%a1
    bcc.s   4f
    move.l  %d0,(%a1)+
    bra.s   3b

4:  jsr     main
    | With no native call waiting, hostret ends the emulation. Tests stop
    | the debugger here, by this name in the program's ELF file.
    .globl  rom_program_end
rom_program_end:
    .short  GUEST_HOSTRET_OPCODE
5:  bra.s   5b

    .section .note.GNU-stack,"",@progbits
