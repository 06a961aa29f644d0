/* The diagnostics screen as a grid of text: 64 columns of 8-pixel glyphs,
   24 rows of FONT_HEIGHT lines, and the small formatters that build its
   lines (there is no C library). */
#include "diag.h"
#include "font.h"

void line_start(struct line *l) {
    l->length = 0;
    l->text[0] = 0;
}

void line_char(struct line *l, char c) {
    if (l->length >= TEXT_COLUMNS) return;
    l->text[l->length++] = c;
    l->text[l->length] = 0;
}

void line_str(struct line *l, const char *s) {
    while (*s)
        line_char(l, *s++);
}

void line_dec_width(struct line *l, uint32_t v, int width, char pad) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < width; i++)
        line_char(l, pad);
    while (n)
        line_char(l, digits[--n]);
}

void line_dec(struct line *l, uint32_t v) {
    line_dec_width(l, v, 1, ' ');
}

void line_hex(struct line *l, uint32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        line_char(l, "0123456789ABCDEF"[(v >> shift) & 15]);
}

void line_pad_to(struct line *l, int column) {
    while (l->length < column)
        line_char(l, ' ');
}

void clear_screen(void) {
    volatile uint32_t *s = (volatile uint32_t *)KESTROVA_SCREEN_BASE;
    for (int i = 0; i < KESTROVA_SCREEN_ROW_BYTES * KESTROVA_SCREEN_HEIGHT / 4; i++)
        s[i] = 0;
}

/* One glyph per screen byte: the grid's columns fall on byte boundaries. */
void show_line(int row, const struct line *l, int inverse) {
    if (row < 0 || row >= TEXT_ROWS) return;
    const uint8_t flip = inverse ? 0xFF : 0x00;
    volatile uint8_t *top =
        kestrova_screen() + (TEXT_TOP + row * FONT_HEIGHT) * KESTROVA_SCREEN_ROW_BYTES;
    for (int column = 0; column < TEXT_COLUMNS; column++) {
        uint8_t c = column < l->length ? (uint8_t)l->text[column] : ' ';
        /* A control character as its caret letter (Return ^M, Tab ^I),
           drawn the other way round from the rest of the row. */
        uint8_t cell_flip = flip;
        if (c < 0x20) {
            c = (uint8_t)(c + 0x40);
            cell_flip = (uint8_t)~flip;
        }
        const int index = (c >= FONT_FIRST && c <= FONT_LAST) ? c - FONT_FIRST : '?' - FONT_FIRST;
        const uint8_t *glyph = font_glyphs[index];
        for (int y = 0; y < FONT_HEIGHT; y++)
            top[y * KESTROVA_SCREEN_ROW_BYTES + column] = glyph[y] ^ cell_flip;
    }
}

void show_text(int row, const char *s) {
    struct line l;
    line_start(&l);
    line_str(&l, s);
    show_line(row, &l, 0);
}
