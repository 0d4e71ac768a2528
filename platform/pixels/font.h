#pragma once
// Bitmap console fonts in the PC Screen Font format (PSF1 and PSF2, plain
// or gzip-compressed), as shipped by Debian's console-setup-linux. Glyphs
// are found through the font's Unicode table: a CP866 byte is mapped to its
// code point first, so the font's own glyph order does not matter.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A font that cannot be used; the message names the file and what is wrong
// with it, and for a missing file the package that provides it.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Font {
 public:
  // Parses PSF1 or PSF2 bytes (already decompressed). `name` is used in
  // error messages. Throws FontError on malformed data.
  static Font parse(const std::vector<uint8_t>& bytes, const std::string& name);
  // Reads a .psf or .psf.gz file. Throws FontError.
  static Font load(const std::string& path);

  int width() const { return width_; }
  int height() const { return height_; }
  // Whether pixel (x, y) of the glyph for the CP866 byte is set. A byte whose
  // character the font lacks shows the font's replacement glyph (or '?').
  bool pixel(uint8_t cp866, int x, int y) const;
  // Row y of that glyph, bit (width-1-x) set for pixel x: the same as
  // pixel() for a whole row at once, for drawing. y must be in the glyph.
  uint32_t row_bits(uint8_t cp866, int y) const {
    return rows_[static_cast<size_t>(cp866) * static_cast<size_t>(height_) + static_cast<size_t>(y)];
  }

 private:
  int width_ = 0;
  int height_ = 0;
  // One bitmap row per glyph row, bit (width-1-x) set for pixel x, already
  // arranged in CP866 order: the `height_` rows of byte b start at b * height_.
  std::vector<uint32_t> rows_;
};

// The two fonts the screen needs: 8x16 for the text cells, 8x8 for font 0
// of the graphic text.
struct Fonts {
  Font cell;
  Font graphic;
};

inline constexpr const char* kDefaultFontDir = "/usr/share/consolefonts";
inline constexpr const char* kCellFontFile = "CyrSlav-VGA16.psf.gz";
inline constexpr const char* kGraphicFontFile = "CyrSlav-VGA8.psf.gz";
inline constexpr const char* kFontPackage = "console-setup-linux";

// Loads both fonts from a folder. Throws FontError. In the web page's
// build the fonts are built in, and the folder is not used.
Fonts load_fonts(const std::string& dir);

// `font` itself when its glyphs are `width` x `height` pixels; otherwise a
// FontError that names it.
Font require_size(Font font, int width, int height, const std::string& name);

}  // namespace platform
