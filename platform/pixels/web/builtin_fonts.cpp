// The web page's fonts are built into the program: the build decompresses
// the console fonts of the machine it runs on (see embed_fonts.cmake beside this file), so
// that the page needs no font files and no zlib. They are parsed and checked
// exactly as fonts read from files are.

#include <cstdint>
#include <vector>

#include "platform/pixels/font.h"

namespace platform {

namespace {
// kCellFontBytes and kGraphicFontBytes, written by the build.
#include "builtin_fonts.inc"
}  // namespace

Fonts load_fonts(const std::string& dir) {
  (void)dir;
  auto parse_sized = [](const uint8_t* bytes, size_t size, const char* name, int width, int height) {
    return require_size(Font::parse(std::vector<uint8_t>(bytes, bytes + size), name), width, height, name);
  };
  return Fonts{parse_sized(kCellFontBytes, sizeof kCellFontBytes, kCellFontFile, 8, 16),
               parse_sized(kGraphicFontBytes, sizeof kGraphicFontBytes, kGraphicFontFile, 8, 8)};
}

}  // namespace platform
