// Reads the diagnostics ROM's screen as text with the glyphs of its font,
// which the build leaves beside the ROM images (diag_font.bin: 95 glyphs
// of 14 bytes, 0x20..0x7E).
#include "diag_screen.h"

#include <fstream>
#include <iterator>

namespace {

constexpr int columns = 64, rows = 24, glyph_height = 14, top = 3, row_bytes = 64;
constexpr int first_char = 0x20, glyph_count = 95;

const std::vector<uint8_t> &font() {
    static const std::vector<uint8_t> glyphs = [] {
        std::ifstream in(KESTROVA_DIAG_FONT_BIN, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return glyphs;
}

char cell(const std::vector<uint8_t> &screen, int row, int column, uint8_t flip) {
    const std::vector<uint8_t> &f = font();
    if (f.size() != size_t(glyph_count * glyph_height)) return '?';
    for (int g = 0; g < glyph_count; g++) {
        bool same = true;
        for (int y = 0; y < glyph_height && same; y++) {
            const size_t at = size_t((top + row * glyph_height + y) * row_bytes + column);
            same = uint8_t(screen[at] ^ flip) == f[size_t(g * glyph_height + y)];
        }
        if (same) return char(first_char + g);
    }
    return 0;
}

// A caret letter drawn the other way round from its row is the control
// character it stands for.
char cell_either_way(const std::vector<uint8_t> &screen, int row, int column, uint8_t flip) {
    if (const char c = cell(screen, row, column, flip)) return c;
    const char c = cell(screen, row, column, uint8_t(~flip));
    return c >= 0x40 && c < 0x60 ? char(c - 0x40) : '?';
}

} // namespace

bool diag_row_inverse(const std::vector<uint8_t> &screen, int row) {
    if (screen.size() < size_t(342 * row_bytes)) return false;
    // A blank cell at the row's end is all black when the row is inverse.
    return cell(screen, row, columns - 1, 0xFF) == ' ';
}

std::vector<std::string> diag_screen_text(const std::vector<uint8_t> &screen) {
    std::vector<std::string> text;
    if (screen.size() < size_t(342 * row_bytes)) return text;
    for (int r = 0; r < rows; r++) {
        const uint8_t flip = diag_row_inverse(screen, r) ? 0xFF : 0x00;
        std::string line;
        for (int c = 0; c < columns; c++)
            line += cell_either_way(screen, r, c, flip);
        line.erase(line.find_last_not_of(' ') + 1);
        text.push_back(line);
    }
    return text;
}
