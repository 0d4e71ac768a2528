#pragma once
// Drawing primitives on a canvas. They hold no state: the caller passes the
// colour. All of them clip through Canvas::set and Canvas::hline.

#include <string_view>

#include "platform/pixels/canvas.h"

namespace platform {

class Font;

// A one-pixel line with both end points drawn (Bresenham, all octants).
void draw_line(Canvas& c, int x1, int y1, int x2, int y2, uint8_t colour);
// The outline of a circle of the given radius (midpoint algorithm);
// radius 0 is the centre pixel.
void draw_circle(Canvas& c, int x, int y, int radius, uint8_t colour);
// A filled rectangle without outline; edges included, corners in either order.
void draw_bar(Canvas& c, int x1, int y1, int x2, int y2, uint8_t colour);
// A filled ellipse in the fill colour, outlined in the outline colour.
void draw_fill_ellipse(Canvas& c, int x, int y, int rx, int ry, uint8_t fill, uint8_t outline);
// One glyph of the font with its top-left corner at (x, y), each font pixel
// magnified to a size x size block. Only the set pixels are drawn, unless
// background >= 0, in which case the cleared pixels take that index.
void draw_glyph(Canvas& c, const Font& font, uint8_t cp866, int x, int y, int size, uint8_t colour,
                int background = -1);
// A run of CP866 text, glyph after glyph to the right.
void draw_text(Canvas& c, const Font& font, std::string_view cp866, int x, int y, int size, uint8_t colour);

}  // namespace platform
