// The picture of the screen. In graphics mode it is the canvas as it
// stands, with index 0 showing the background colour; in text mode the
// character cells are drawn with the 8x16 font, as the VGA's text mode
// showed them.

#include "platform/pc/display.h"

#include <optional>

#include "platform/pixels/draw.h"

namespace platform {

Image Display::frame() const {
  // Only a copy is made under the lock; the text cells are drawn after it
  // is released, so that the flow is never held up by a presenter.
  std::optional<Image> graphics;
  TextScreen text;
  inspect([&](const State& s) {
    if (s.mode == Mode::graphics) {
      Palette palette = standard_palette();
      palette[0] = palette[static_cast<size_t>(s.background & 0x0F)];
      graphics.emplace(Image{s.graphics, palette});
    } else {
      text = s.text;
    }
  });
  if (graphics) return std::move(*graphics);
  Image image{Canvas(kScreenWidth, kTextScreenHeight), standard_palette()};
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const TextCell& cell = text[static_cast<size_t>(row * kTextColumns + col)];
      // The attribute's top bit made text blink on the old adapter; it is
      // shown as a plain background here.
      draw_glyph(image.canvas, *cell_font_, cell.ch, col * kCellWidth, row * kCellHeight, 1, cell.attr & 0x0F,
                 (cell.attr >> 4) & 0x07);
    }
  }
  return image;
}

}  // namespace platform
