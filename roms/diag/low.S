| The diagnostics ROM's code at the fixed ROM offsets where the emulator
| plants its host calls. Each place holds the bytes the patch writes there,
| so the image behaves the same before and after patching; only the ADB
| operation routine (0x3880) and the two driver images (0x34680, 0x34780)
| are left to the patch. The other patched places (0x50, 0x6A, 0x11E,
| 0xD5A, 0x1C40, 0x1C6C, 0x3364, 0x18E32) are never executed here.

#include "memory/guest_abi.h"

    .section .rom_low,"ax"

| The section starts at ROM offset 8, behind the reset vectors.
    .macro at offset
    .org \offset - 8
    .endm

| Start-up, the disk drivers: entered with A0 = a cleared I/O parameter
| block and A1 = the name of the ROM's own disk driver. The host call opens
| that one, installs ".File" as a second driver and points the block's name
| at it; the start-up then opens ".File" too.
    at ROM_INSTALL_DRIVERS_OFFSET
    .globl rom_install_drivers
rom_install_drivers:
    .short  GUEST_HOSTCALL_OPCODE, HC_INSTALL_DRIVERS
    .short  0xA000                  | _Open
    rts

| The 60 Hz work of the level-1 interrupt: mouse, ADB events, ticks.
    at ROM_TICK_WORK_OFFSET
    .globl rom_tick_work
rom_tick_work:
    .short  GUEST_HOSTCALL_OPCODE, HC_TICK
    rts

| The OS trap dispatcher, from the point where the trap word is in D2 and
| the frame is complete: D1, D2, A2, a spare word, then the exception
| frame (status register, return address). The A-line handler builds that
| frame for traps from 68000 code; the emulator builds it itself when it
| calls a trap. The C side gets the trap word and a record of D0, A0, A1,
| which it may change; everything else comes back as it was. Traps run
| with interrupts masked: the interrupt's own work calls traps too.
    at ROM_TRAP_DISPATCH_OFFSET
    .globl rom_trap_dispatch
rom_trap_dispatch:
    movem.l %d0/%a0-%a1,-(%sp)
    move.w  #0x2700,%sr
    move.l  %sp,-(%sp)
    move.l  %d2,-(%sp)
    jsr     os_trap
    addq.l  #8,%sp
    movem.l (%sp)+,%d0/%a0-%a1
    movem.l (%sp)+,%d1-%d2/%a2
    addq.l  #2,%sp
    rte

| Parameter RAM and clock routines: each does its work in the host call
| and returns 0.
    .macro clock_chip_routine name, selector
    .globl  \name
\name:
    .short  GUEST_HOSTCALL_OPCODE, \selector
    moveq   #0,%d0
    rts
    .endm

    at ROM_READ_PARAM_OFFSET
    clock_chip_routine rom_read_param, HC_READ_PARAM
    at ROM_READ_CLOCK_OFFSET
    clock_chip_routine rom_read_clock, HC_READ_CLOCK
    at ROM_WRITE_CLOCK_OFFSET
    clock_chip_routine rom_write_clock, HC_WRITE_CLOCK
    at ROM_WRITE_PARAM_OFFSET
    clock_chip_routine rom_write_param, HC_WRITE_PARAM
    at ROM_READ_XPRAM_OFFSET
    clock_chip_routine rom_read_xpram, HC_READ_XPRAM
    at ROM_WRITE_XPRAM_OFFSET
    clock_chip_routine rom_write_xpram, HC_WRITE_XPRAM

| Resource loading: entered with D3 = the resource type and A2 = the address
| of its id; the host call gets the resource through the Resource Manager
| routine whose address is at 0x7F0 (the handle comes back in A0) and edits
| the system patch code it knows. Here only stand-in resources pass through
| it (resources.S).
    at ROM_RESOURCE_HOOK_OFFSET
    .globl rom_resource_hook
rom_resource_hook:
    .short  GUEST_HOSTCALL_OPCODE, HC_RESOURCE_HOOK
    rts

    .section .note.GNU-stack,"",@progbits
