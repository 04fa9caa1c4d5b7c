// Private interface of the stroke font (dml_text_font.cpp) for the text
// sources: glyph segments on the font grid. Not a public header.
#pragma once
#include <vector>

namespace dmlt {
// Grid: x 0..8 of a cell 10 wide (the advance is the character width),
// y 0..12 over the character height, descenders down to -4.
constexpr double GRID_W = 10.0;
constexpr double GRID_H = 12.0;
struct glyph_seg { int x0, y0, x1, y1; };
// Segments of a printable character (32..126), null for any other code.
const std::vector<glyph_seg> *glyph(int c);
} // namespace dmlt
