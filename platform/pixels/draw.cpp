// The drawing primitives. They work in whole pixels with integer steps
// (apart from the ellipse's row widths), so a picture is the same on every
// host and tests can list its pixels. None of them clips on its own: every
// pixel goes through Canvas::set or Canvas::hline, which drop what falls
// outside.

#include "platform/pixels/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/pixels/font.h"

namespace platform {

void draw_line(Canvas& c, int x1, int y1, int x2, int y2, uint8_t colour) {
  // Always step from the same end, so that a line drawn from A to B covers
  // the same pixels as one drawn from B to A.
  if (x1 > x2 || (x1 == x2 && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int x = x1;
  int y = y1;
  for (;;) {
    c.set(x, y, colour);
    if (x == x2 && y == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void draw_circle(Canvas& c, int cx, int cy, int radius, uint8_t colour) {
  if (radius < 0) return;
  int x = radius;
  int y = 0;
  int err = 1 - radius;
  while (x >= y) {
    // The eight symmetric points of each step; on the diagonals and axes
    // some coincide, which costs nothing.
    c.set(cx + x, cy + y, colour);
    c.set(cx - x, cy + y, colour);
    c.set(cx + x, cy - y, colour);
    c.set(cx - x, cy - y, colour);
    c.set(cx + y, cy + x, colour);
    c.set(cx - y, cy + x, colour);
    c.set(cx + y, cy - x, colour);
    c.set(cx - y, cy - x, colour);
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

void draw_bar(Canvas& c, int x1, int y1, int x2, int y2, uint8_t colour) {
  if (y1 > y2) std::swap(y1, y2);
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, c.height() - 1);
  for (int y = top; y <= bottom; ++y) c.hline(x1, x2, y, colour);
}

namespace {

// The half width of the ellipse's row at `dy` from the centre, or -1 when
// the row lies outside it. The radii are widened by half a pixel, so that
// the top and bottom rows are a short run rather than a lone point and a
// small disc looks round.
int ellipse_half_width(int rx, int ry, int dy) {
  if (std::abs(dy) > ry) return -1;
  const double t = dy / (ry + 0.5);
  const double h = (rx + 0.5) * std::sqrt(std::max(0.0, 1.0 - t * t));
  return std::min(rx, static_cast<int>(std::floor(h)));
}

}  // namespace

void draw_fill_ellipse(Canvas& c, int cx, int cy, int rx, int ry, uint8_t fill, uint8_t outline) {
  if (rx < 0 || ry < 0) return;
  // Only the rows that can be seen are worked on, so an enormous ellipse
  // costs no more than the screen.
  const int first = std::max(-ry, -cy);
  const int last = std::min(ry, c.height() - 1 - cy);
  for (int dy = first; dy <= last; ++dy) {
    const int h = ellipse_half_width(rx, ry, dy);
    const int y = cy + dy;
    c.hline(cx - h, cx + h, y, fill);
    // The outline is every pixel of the filled shape that has a neighbour
    // outside it: the ends of the row, and the part of the row that sticks
    // out past the shorter of the rows above and below.
    const int inner = std::min(ellipse_half_width(rx, ry, dy - 1), ellipse_half_width(rx, ry, dy + 1));
    if (inner < 0) {
      c.hline(cx - h, cx + h, y, outline);
    } else {
      c.hline(cx - h, cx - std::min(inner + 1, h), y, outline);
      c.hline(cx + std::min(inner + 1, h), cx + h, y, outline);
    }
  }
}

void draw_glyph(Canvas& c, const Font& font, uint8_t cp866, int x, int y, int size, uint8_t colour,
                int background) {
  if (size < 1) return;
  // The console draws each character that it shows, the result screen's
  // labels and panel included: a glyph that lies wholly on the canvas is
  // written straight into its rows, a row of bits at a time.
  if (size == 1 && x >= 0 && y >= 0 && x + font.width() <= c.width() && y + font.height() <= c.height()) {
    for (int gy = 0; gy < font.height(); ++gy) {
      const uint32_t bits = font.row_bits(cp866, gy);
      uint8_t* row = c.pixels().data() + static_cast<size_t>(y + gy) * c.width() + x;
      for (int gx = 0; gx < font.width(); ++gx) {
        if ((bits >> (font.width() - 1 - gx)) & 1u) {
          row[gx] = colour;
        } else if (background >= 0) {
          row[gx] = static_cast<uint8_t>(background);
        }
      }
    }
    return;
  }
  for (int gy = 0; gy < font.height(); ++gy) {
    const uint32_t bits = font.row_bits(cp866, gy);
    for (int gx = 0; gx < font.width(); ++gx) {
      int index;
      if ((bits >> (font.width() - 1 - gx)) & 1u) {
        index = colour;
      } else if (background >= 0) {
        index = background;
      } else {
        continue;
      }
      const int px = x + gx * size;
      const int py = y + gy * size;
      if (size == 1) {
        c.set(px, py, static_cast<uint8_t>(index));  // a character at the canvas's edge
        continue;
      }
      for (int k = 0; k < size; ++k) c.hline(px, px + size - 1, py + k, static_cast<uint8_t>(index));
    }
  }
}

void draw_text(Canvas& c, const Font& font, std::string_view cp866, int x, int y, int size, uint8_t colour) {
  for (unsigned char ch : cp866) {
    draw_glyph(c, font, ch, x, y, size, colour);
    x += font.width() * size;
  }
}

}  // namespace platform
