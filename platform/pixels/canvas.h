#pragma once
// A canvas is a rectangle of palette indices and nothing else: it knows no
// colours, no drawing state and no display. The screen of the programs is a
// 640x480 canvas; tests draw on tiny ones so that every pixel can be listed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kTextScreenHeight = 400;  // 25 rows of 16 pixels

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The 16 colours of the VGA's standard palette (6-bit levels 0, 0x2A, 0x3F
// scaled to 8 bits): 0 black, 1 blue, 2 green, ... 14 yellow, 15 white.
using Palette = std::array<Rgb, 16>;
const Palette& standard_palette();

class Canvas {
 public:
  Canvas(int width, int height, uint8_t fill = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Reads outside the canvas give 0; writes outside it are dropped. This is
  // the one place where drawing is clipped.
  uint8_t at(int x, int y) const { return contains(x, y) ? px_[index(x, y)] : 0; }
  void set(int x, int y, uint8_t c) {
    if (contains(x, y)) px_[index(x, y)] = c;
  }
  // A horizontal run from x1 to x2 inclusive, clipped; the fast path of bars,
  // discs and clears.
  void hline(int x1, int x2, int y, uint8_t c);
  void fill(uint8_t c) { std::fill(px_.begin(), px_.end(), c); }
  // Moves every row up by `rows` (dropping the top ones) and fills the rows
  // that come in at the bottom with `c`; the console's scrolling.
  void scroll_up(int rows, uint8_t c);

  const uint8_t* row(int y) const { return px_.data() + static_cast<size_t>(y) * width_; }
  const std::vector<uint8_t>& pixels() const { return px_; }
  std::vector<uint8_t>& pixels() { return px_; }
  bool operator==(const Canvas&) const = default;

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
  int width_;
  int height_;
  std::vector<uint8_t> px_;
};

// What a display shows: indices and the colours they stand for at this
// moment (index 0 shows the background colour).
struct Image {
  Canvas canvas{kScreenWidth, kScreenHeight};
  Palette palette = standard_palette();
};

}  // namespace platform
