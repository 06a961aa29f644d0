/* The diagnostics ROM's bitmap font: printable ASCII (0x20..0x7E), 8 pixels
   wide and FONT_HEIGHT rows high, one byte a row, most significant bit
   leftmost. font_data.c is converted at build time from a Debian console
   font by psf_font.py. */
#ifndef DIAG_FONT_H
#define DIAG_FONT_H

#include <stdint.h>

#define FONT_FIRST 0x20
#define FONT_LAST 0x7E
#define FONT_HEIGHT 14

extern const uint8_t font_glyphs[FONT_LAST - FONT_FIRST + 1][FONT_HEIGHT];

#endif
