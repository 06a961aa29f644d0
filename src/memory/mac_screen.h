/* The Macintosh screen as it lies in RAM: 342 lines of 64 bytes at a fixed
   address near the top of the 4 MB, 1 bit a pixel, the most significant bit
   leftmost, a set bit black. Plain C and C++ as well as 68000 assembly, so
   that the shell, the screen dump, the tests and our own ROM programs all
   read these values from here. */
#ifndef KESTROVA_MAC_SCREEN_H
#define KESTROVA_MAC_SCREEN_H

/* The assembler reads no C suffix on a number. */
#ifdef __ASSEMBLER__
#define MAC_SCREEN_UNSIGNED(n) n
#else
#define MAC_SCREEN_UNSIGNED(n) n##u
#endif

#define MAC_SCREEN_ADDRESS MAC_SCREEN_UNSIGNED(0x3FA700)
#define MAC_SCREEN_WIDTH 512
#define MAC_SCREEN_HEIGHT 342
#define MAC_SCREEN_ROW_BYTES 64
#define MAC_SCREEN_BYTES (MAC_SCREEN_ROW_BYTES * MAC_SCREEN_HEIGHT)

#endif
