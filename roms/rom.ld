/* Layout of our own 512 KB ROM images. The image is mapped at 0x400000; the
   68000 reads its reset vectors (initial SSP, initial PC) from the first
   eight bytes. The emulator's ROM patches write into the image below offset
   0x40000, so code and constants start there; a program may place code
   at fixed offsets below it (.rom_low). Initialised data is carried
   in ROM and copied to RAM by start.S, which also clears .bss. */
OUTPUT_FORMAT("elf32-m68k")
OUTPUT_ARCH(m68k)
ENTRY(_start)

MEMORY {
    rom (rx)  : ORIGIN = 0x400000, LENGTH = 0x80000
    /* Above the Macintosh low-memory globals, below the stack. */
    ram (rwx) : ORIGIN = 0x010000, LENGTH = 0x3D0000
}

/* The stack grows down from here, well below the screen buffer at 0x3FA700. */
__stack_top = 0x3F0000;

SECTIONS {
    .vectors 0x400000 : {
        KEEP(*(.vectors))
    } > rom

    /* Code at fixed ROM offsets, for a program laid out around the places
       the emulator's ROM patches write to: its source places each piece
       with .org from offset 8. */
    .rom_low 0x400008 : {
        KEEP(*(.rom_low))
    } > rom
    ASSERT(. <= 0x440000, "code at fixed offsets reaches into the code area")

    .text 0x440000 : {
        KEEP(*(.text.start))
        *(.text .text.*)
    } > rom

    .rodata : ALIGN(4) {
        *(.rodata .rodata.*)
    } > rom

    .data : ALIGN(4) {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > ram AT > rom
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > ram

    ASSERT(__bss_end <= __stack_top - 0x10000, "RAM data reaches into the stack")

    /DISCARD/ : {
        *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes)
    }
}
