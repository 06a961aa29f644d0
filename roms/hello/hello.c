/* The first ROM program: a checkerboard of 8 x 8 pixel cells, the top-left
   cell white, framed by a one-pixel black border round the whole screen;
   then the emulation ends (built as hello_window, the picture stays up until
   the emulator is quit, for the window tests). A test reads the pattern back from the screen
   dump, so it checks stores, loops and branches of the emulated 68000, and
   the start-up's copy of initialised data from ROM to RAM. */
#include "kestrova_rom.h"

/* In .data, and global so that the compiler has to load it: without the
   start-up copy the top and bottom lines stay white. */
uint8_t border_line_byte = 0xFF;

static uint8_t pattern_byte(uint32_t row, uint32_t column) {
    /* A byte covers exactly one cell's width, so whole bytes alternate. */
    uint8_t b = ((column + (row >> 3)) & 1) ? 0xFF : 0x00;
    if (row == 0 || row == KESTROVA_SCREEN_HEIGHT - 1) b = border_line_byte;
    if (column == 0) b |= 0x80;
    if (column == KESTROVA_SCREEN_ROW_BYTES - 1) b |= 0x01;
    return b;
}

int main(void) {
    volatile uint8_t *screen = kestrova_screen();
    for (uint32_t row = 0; row < KESTROVA_SCREEN_HEIGHT; row++)
        for (uint32_t column = 0; column < KESTROVA_SCREEN_ROW_BYTES; column++)
            screen[row * KESTROVA_SCREEN_ROW_BYTES + column] = pattern_byte(row, column);
#ifdef HELLO_STAYS_ON
    for (;;) {
    }
#endif
    return 0;
}
