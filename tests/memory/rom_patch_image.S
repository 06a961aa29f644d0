| The ROM patches written as 68000 source, each at its ROM offset, so that
| the assembler's encoding can be compared with the bytes patch_rom writes.
| Assembled twice, with FILL = 0x00 and 0xFF between the patches; the .EDisk
| patch is included. hostcall n is the word 0xFF0D followed by n.

        .macro  hostcall n
        .short  0xFF0D, \n
        .endm

        .macro  at offset
        .org    \offset, FILL
        .endm

        .text
        at      0x0050
        nop
        nop
        at      0x006A
        nop
        nop
        at      0x011E
        nop
        nop
        at      0x078A
        hostcall 9
        at      0x0D5A
        bra.s   . + 0x20
        at      0x1C40
        bra.s   . + 0x20
        at      0x1C6C
        moveq   #0, %d6
        at      0x2BE4
        hostcall 0
        at      0x3364
        nop

        at      0x3880
adb_op_stub:
        hostcall 1
        movem.l %d1-%d3/%a0-%a3, -(%sp)
        movea.l %a0, %a3
        tst.l   4(%a3)
        beq.w   adb_no_routine
        movea.l (%a3), %a0
        movea.l 4(%a3), %a1
        movea.l 8(%a3), %a2
        movea.l 0x0CF8.w, %a3
        jsr     (%a1)
        moveq   #0, %d0
        bra.w   adb_done
adb_no_routine:
        moveq   #-1, %d0
adb_done:
        movem.l (%sp)+, %d1-%d3/%a0-%a3
        rts
        .if     . - adb_op_stub - 48
        .error  "the ADB stub must span 0x3880..0x38AF"
        .endif

        .macro  native n
        hostcall \n
        moveq   #0, %d0
        rts
        .endm

        at      0xA0D4
        native  2
        at      0xA190
        native  6
        at      0xA1C6
        native  7
        at      0xA20C
        native  3
        at      0xA262
        native  4
        at      0xA26C
        native  5
        at      0xE740
        hostcall 8
        rts
        at      0x18E32
        clr.b   0x08CD.w
        rts

        .macro  driver tag, c1, c2, c3, c4, c5, first
\tag:   .short  0x6F00, 0, 0, 0
        | Routine offsets as high and low byte: a .short of a label difference
        | would make the assembler add a table of long jumps behind it.
        .byte   0, \tag\()_open - \tag, 0, \tag\()_prime - \tag
        .byte   0, \tag\()_control - \tag, 0, \tag\()_status - \tag
        .byte   0, \tag\()_close - \tag
        .byte   5, \c1, \c2, \c3, \c4, \c5
\tag\()_open:
        movem.l %a0-%a1, -(%sp)
        hostcall \first
        movem.l (%sp)+, %a0-%a1
        rts
\tag\()_prime:
        movem.l %a0-%a1, -(%sp)
        hostcall \first + 1
        movem.l (%sp)+, %a0-%a1
        bra.s   \tag\()_completion
\tag\()_control:
        movem.l %a0-%a1, -(%sp)
        hostcall \first + 2
        movem.l (%sp)+, %a0-%a1
        cmpi.w  #1, 26(%a0)
        bne.s   \tag\()_completion
        rts
\tag\()_status:
        movem.l %a0-%a1, -(%sp)
        hostcall \first + 3
        movem.l (%sp)+, %a0-%a1
\tag\()_completion:
        move.w  6(%a0), %d1
        btst    #9, %d1
        beq.s   \tag\()_queued
        tst.w   %d0
        ble.s   \tag\()_store
        clr.w   %d0
\tag\()_store:
        move.w  %d0, 16(%a0)
        rts
\tag\()_queued:
        tst.w   %d0
        ble.s   \tag\()_iodone
        clr.w   %d0
        rts
\tag\()_iodone:
        move.l  0x08FC.w, -(%sp)
        rts
\tag\()_close:
        moveq   #-24, %d0
        rts
        .endm

        at      0x34680
        driver  sony, '.', 'S', 'o', 'n', 'y', 10
        at      0x34780
        driver  file, '.', 'F', 'i', 'l', 'e', 14

        at      0x3F83C
        nop

        at      0x80000
