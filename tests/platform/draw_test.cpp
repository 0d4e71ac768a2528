// The drawing primitives on canvases small enough to list every pixel. A
// picture is written one string per row: '.' for index 0, a hex digit for
// any other index.

#include "platform/pixels/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pixels/font.h"
#include "tests/support/test_pc.h"

namespace {

using platform::Canvas;

std::string picture(const Canvas& c) {
  std::string s;
  for (int y = 0; y < c.height(); ++y) {
    // The mask keeps the lookup inside the 16 digits. An index of 16 would show as 0, still
    // distinct from the dot of an empty pixel.
    for (int x = 0; x < c.width(); ++x) s += c.at(x, y) ? "0123456789ABCDEF"[c.at(x, y) & 15] : '.';
    s += '\n';
  }
  return s;
}

// Ends each row with a newline as picture does, so the two strings compare directly and a failure
// prints both as pictures.
std::string rows(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + '\n';
  return s;
}

int count_set(const Canvas& c) {
  int n = 0;
  for (uint8_t p : c.pixels()) n += p != 0;
  return n;
}

TEST(Canvas, HlineClipsAndTakesEitherOrder) {
  Canvas c(6, 2);
  // The arguments are two x ends, the row and the colour. Here x runs from 4 down to -3, of which
  // columns 0 to 4 are on the canvas.
  c.hline(4, -3, 0, 5);
  c.hline(3, 100, 1, 6);
  c.hline(0, 5, -1, 7);  // off the canvas
  c.hline(0, 5, 2, 7);
  EXPECT_EQ(picture(c), rows({"55555.", "...666"}));
}

TEST(Canvas, ScrollUpDropsTheTopRowsAndFillsTheBottom) {
  struct Case {
    int rows;
    const char* after;
  };
  // The bars stand for line ends. A scroll of the full height, 3, or of more, 9, must clear the
  // canvas to the fill index 14, which picture shows as E.
  const Case cases[] = {
      {0, "123|456|789"}, {1, "456|789|EEE"}, {2, "789|EEE|EEE"}, {3, "EEE|EEE|EEE"}, {9, "EEE|EEE|EEE"},
  };
  for (const Case& k : cases) {
    Canvas c(3, 3);
    // Numbers the pixels 1 to 9 row by row, so each row can be recognised after it moves: i = 5
    // puts a 6 at (2, 1).
    for (int i = 0; i < 9; ++i) c.set(i % 3, i / 3, static_cast<uint8_t>(i + 1));
    c.scroll_up(k.rows, 14);
    std::string want = std::string(k.after) + "|";
    for (char& ch : want) ch = ch == '|' ? '\n' : ch;
    EXPECT_EQ(picture(c), want) << k.rows << " rows";
  }
}

TEST(StandardPalette, IsTheVgaSet) {
  const auto& p = platform::standard_palette();
  const std::vector<uint32_t> expected = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (size_t i = 0; i < 16; ++i) {
    const uint32_t rgb = uint32_t{p[i].r} << 16 | uint32_t{p[i].g} << 8 | p[i].b;
    EXPECT_EQ(rgb, expected[i]) << "colour " << i;
  }
}

TEST(Line, ShallowLineSharesTheRowsEvenly) {
  Canvas c(7, 3);
  platform::draw_line(c, 0, 0, 6, 2, 1);
  // The ideal height is x / 3, rounded to the nearest row: x = 1 gives 0.33 and stays in row 0, x
  // = 2 gives 0.67 and moves to row 1. The seven columns split 2, 3, 2.
  EXPECT_EQ(picture(c), rows({"11.....", "..111..", ".....11"}));
}

TEST(Line, SinglePointAndAxisLines) {
  Canvas c(5, 5);
  platform::draw_line(c, 2, 2, 2, 2, 3);
  EXPECT_EQ(count_set(c), 1);
  platform::draw_line(c, 0, 4, 4, 4, 1);
  platform::draw_line(c, 0, 0, 0, 3, 2);
  EXPECT_EQ(picture(c), rows({"2....", "2....", "2.3..", "2....", "11111"}));
}

// Lines from the centre of a 9x9 canvas into every octant and onto the axes
// and diagonals: both ends are drawn, each step moves one pixel along the
// major axis, the run is 8-connected, and the way it was drawn does not
// matter.
TEST(Line, AllOctantsHaveBothEndsAndOnePixelPerStep) {
  const int ends[][2] = {{8, 5}, {8, 8}, {6, 8}, {4, 8}, {1, 8}, {0, 7}, {0, 4}, {0, 1},
                         {1, 0}, {4, 0}, {7, 0}, {8, 0}, {8, 3}, {8, 4}, {0, 0}, {3, 8}};
  for (const auto& e : ends) {
    SCOPED_TRACE(testing::Message() << "to " << e[0] << "," << e[1]);
    Canvas forward(9, 9), backward(9, 9);
    platform::draw_line(forward, 4, 4, e[0], e[1], 9);
    platform::draw_line(backward, e[0], e[1], 4, 4, 9);
    // Ties in rounding are where the two directions could differ, so the pictures are compared
    // whole.
    EXPECT_EQ(picture(forward), picture(backward));
    EXPECT_EQ(forward.at(4, 4), 9);
    EXPECT_EQ(forward.at(e[0], e[1]), 9);
    const int dx = std::abs(e[0] - 4), dy = std::abs(e[1] - 4);
    // A line to (8, 5) has dx = 4 and dy = 1, so it takes 5 pixels. Together with one pixel at
    // each step below, this leaves none beyond the ends.
    EXPECT_EQ(count_set(forward), std::max(dx, dy) + 1);
    // One pixel per step of the major axis, none outside the bounding box.
    const bool steep = dy > dx;
    // A steep line is counted row by row, any other column by column, from the smaller end
    // upwards. For the end (1, 8), dx = 3 and dy = 4, so rows 4 to 8 must hold one pixel each.
    for (int k = 0; k <= std::max(dx, dy); ++k) {
      int n = 0;
      for (int j = 0; j < 9; ++j)
        n += steep ? forward.at(j, std::min(4, e[1]) + k) != 0 : forward.at(std::min(4, e[0]) + k, j) != 0;
      EXPECT_EQ(n, 1) << "step " << k;
    }
  }
}

TEST(Line, IsClippedNotWrapped) {
  Canvas c(4, 3);
  platform::draw_line(c, -10, 1, 20, 1, 5);
  // This line passes through rows 0 to 2 with x between -5 and -1, so only the check on x keeps it
  // off the canvas.
  platform::draw_line(c, -5, -5, -1, 8, 6);  // wholly outside
  EXPECT_EQ(picture(c), rows({"....", "5555", "...."}));
}

TEST(Bar, CornersInAnyOrderFillTheSameRectangleWithEdges) {
  // Four ways to name the same rectangle by opposite corners. Both corners belong to it: x 1..3
  // and y 1..2 make six pixels.
  const int corners[][4] = {{1, 1, 3, 2}, {3, 2, 1, 1}, {3, 1, 1, 2}, {1, 2, 3, 1}};
  for (const auto& k : corners) {
    Canvas c(5, 4);
    platform::draw_bar(c, k[0], k[1], k[2], k[3], 4);
    EXPECT_EQ(picture(c), rows({".....", ".444.", ".444.", "....."}))
        << k[0] << "," << k[1] << " " << k[2] << "," << k[3];
  }
}

TEST(Bar, ClippedAtEveryEdgeAndSinglePixel) {
  Canvas c(4, 3);
  // Only x 0..1 of row 0 is left of this bar after clipping, and only the corner pixel (3, 2) of
  // the next one.
  platform::draw_bar(c, -5, -5, 1, 0, 2);
  platform::draw_bar(c, 3, 2, 50, 50, 3);
  platform::draw_bar(c, 2, 1, 2, 1, 4);
  platform::draw_bar(c, 10, 10, 20, 20, 5);  // wholly outside
  EXPECT_EQ(picture(c), rows({"22..", "..4.", "...3"}));
}

TEST(Circle, SmallRadiiArePinned) {
  struct Case {
    int radius;
    std::string expected;
  };
  const Case cases[] = {
      {0, rows({".....", ".....", "..7..", ".....", "....."})},
      {1, rows({".....", "..7..", ".7.7.", "..7..", "....."})},
      {2, rows({".777.", "7...7", "7...7", "7...7", ".777."})},
  };
  for (const auto& k : cases) {
    Canvas c(5, 5);
    platform::draw_circle(c, 2, 2, k.radius, 7);
    EXPECT_EQ(picture(c), k.expected) << "radius " << k.radius;
  }
  Canvas none(5, 5);
  // A negative radius draws nothing, unlike radius 0, which draws the centre pixel.
  platform::draw_circle(none, 2, 2, -1, 7);
  EXPECT_EQ(count_set(none), 0);
}

TEST(Circle, RadiusFiveIsSymmetricAndOnTheRing) {
  Canvas c(11, 11);
  platform::draw_circle(c, 5, 5, 5, 1);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 11; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // The centre is 5, so x mirrors to 10 - x. The two mirrors and the swap of x and y together
      // tie all eight octants to each other.
      EXPECT_EQ(c.at(x, y), c.at(10 - x, y));
      EXPECT_EQ(c.at(x, y), c.at(x, 10 - y));
      EXPECT_EQ(c.at(x, y), c.at(y, x));
      if (c.at(x, y)) {
        const double d = std::hypot(x - 5, y - 5);
        EXPECT_LT(std::abs(d - 5), 0.75);
      }
    }
  }
  for (const auto& p : {std::pair{0, 5}, {10, 5}, {5, 0}, {5, 10}}) EXPECT_EQ(c.at(p.first, p.second), 1);
  // The ring is closed: no gap in any row it crosses.
  EXPECT_EQ(count_set(c), 28);
}

TEST(FillEllipse, SmallEllipseIsFilledAndOutlined) {
  Canvas c(7, 5);
  // After the centre and the two radii come the fill colour, 1, and the outline colour, 2.
  platform::draw_fill_ellipse(c, 3, 2, 2, 1, 1, 2);
  EXPECT_EQ(picture(c), rows({".......", "..222..", ".21112.", "..222..", "......."}));
}

TEST(FillEllipse, DiscOfRadius25HasItsExtentAndAClosedOutline) {
  Canvas c(60, 60);
  platform::draw_fill_ellipse(c, 30, 30, 25, 25, 4, 15);
  // The starting values lie outside the canvas on the far side, so the first pixel found replaces
  // all four.
  int left = 99, right = -1, top = 99, bottom = -1;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      const uint8_t p = c.at(x, y);
      // With the centre at 30 the mirror of x is 60 - x. For x = 0 that is column 60, one past the
      // canvas, which is expected to read as 0 like the blank margin.
      EXPECT_EQ(p, c.at(60 - x, y)) << x << "," << y;
      EXPECT_EQ(p, c.at(x, 60 - y)) << x << "," << y;
      if (!p) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      // Inside pixels have all four neighbours in the shape; outline ones
      // do not.
      const bool inner = c.at(x - 1, y) && c.at(x + 1, y) && c.at(x, y - 1) && c.at(x, y + 1);
      // A pixel with an empty neighbour above, below or beside it must have the outline colour,
      // and every other one the fill. A gap in the outline or an outline pixel too far in would
      // both fail.
      EXPECT_EQ(p, inner ? 4 : 15) << x << "," << y;
    }
  }
  EXPECT_EQ(left, 5);
  EXPECT_EQ(right, 55);
  EXPECT_EQ(top, 5);
  EXPECT_EQ(bottom, 55);
  EXPECT_EQ(c.at(30, 30), 4);
}

TEST(FillEllipse, FlatAndHugeEllipses) {
  Canvas flat(7, 3);
  // A zero radius leaves every pixel on the edge, so the fill colour 1 must not appear at all.
  platform::draw_fill_ellipse(flat, 3, 1, 2, 0, 1, 2);  // a line, all outline
  EXPECT_EQ(picture(flat), rows({".......", ".22222.", "......."}));
  Canvas thin(3, 5);
  platform::draw_fill_ellipse(thin, 1, 2, 0, 2, 1, 2);
  EXPECT_EQ(picture(thin), rows({".2.", ".2.", ".2.", ".2.", ".2."}));
  // Far larger than the canvas: only its inside shows, and only the visible
  // rows are worked on.
  Canvas huge(7, 3);
  // The centre is 1000 rows above the canvas, but the vertical radius is 30000, so rows 0 to 2 lie
  // deep inside and show only fill. If the squared radii are multiplied, the product, 3.6e17,
  // needs 64 bits.
  platform::draw_fill_ellipse(huge, 3, -1000, 20000, 30000, 1, 2);
  EXPECT_EQ(picture(huge), rows({"1111111", "1111111", "1111111"}));
}

TEST(Glyph, MagnifiedGlyphIsBlocksOfTheSinglePixels) {
  const platform::Font& font = testing_support::test_fonts().graphic;
  Canvas one(8, 8), four(32, 32);
  platform::draw_glyph(one, font, 'A', 0, 0, 1, 2);
  platform::draw_glyph(four, font, 'A', 0, 0, 4, 2);
  // Two blank canvases would also match in the loop below, so the glyph must first be shown to
  // have pixels.
  ASSERT_GT(count_set(one), 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(four.at(x, y), one.at(x / 4, y / 4)) << x << "," << y;
}

TEST(Glyph, OnlySetPixelsUnlessABackgroundIsGiven) {
  const platform::Font& font = testing_support::test_fonts().cell;
  // Both canvases start at index 5, which neither the glyph nor its background uses, so an
  // untouched pixel can be told from a painted one.
  Canvas transparent(8, 16, 5), opaque(8, 16, 5);
  platform::draw_glyph(transparent, font, 'x', 0, 0, 1, 7);
  platform::draw_glyph(opaque, font, 'x', 0, 0, 1, 7, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = font.pixel('x', x, y);
      EXPECT_EQ(transparent.at(x, y), set ? 7 : 5);
      EXPECT_EQ(opaque.at(x, y), set ? 7 : 0);
    }
  }
}

TEST(Text, GlyphsFollowEachOtherByTheirMagnifiedWidth) {
  const platform::Font& font = testing_support::test_fonts().graphic;
  Canvas text(64, 16), a(16, 16), b(16, 16);
  platform::draw_text(text, font, "AB", 0, 0, 2, 3);
  platform::draw_glyph(a, font, 'A', 0, 0, 2, 3);
  platform::draw_glyph(b, font, 'B', 0, 0, 2, 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(text.at(x, y), a.at(x, y));
      // At magnification 2 an 8-pixel glyph is 16 wide, so B starts at x = 16 and must look just
      // as it does when drawn alone at 0.
      EXPECT_EQ(text.at(16 + x, y), b.at(x, y));
    }
    // Two glyphs end at x = 31; nothing may be drawn after them.
    for (int x = 32; x < 64; ++x) EXPECT_EQ(text.at(x, y), 0);
  }
}

}  // namespace
