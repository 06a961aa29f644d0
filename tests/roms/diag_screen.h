// The diagnostics ROM's screen read back as text: the ROM draws a grid of
// 64 columns of 8-pixel glyphs and 24 rows of 14 lines from line 3, in the
// font it was built with, so every cell is one glyph (or its inverse).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The rows of text on a 342 x 64-byte screen; a cell that holds no glyph
// of the font reads as '?', an inverted caret letter (M) as the control
// character it stands for ('\r'). Trailing blanks are dropped.
std::vector<std::string> diag_screen_text(const std::vector<uint8_t> &screen);
// Whether row r is drawn white on black.
bool diag_row_inverse(const std::vector<uint8_t> &screen, int row);
