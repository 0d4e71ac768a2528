// PC Screen Font loading. A PSF file is a header, the glyph bitmaps and,
// usually, a table that lists the Unicode characters each glyph shows. The
// parser checks every size against the bytes it was given before it reads,
// so a damaged or hostile file ends in a FontError and never in a read past
// the buffer. The glyphs are then arranged by CP866 byte, so drawing needs
// no lookup at all.

#include "platform/pixels/font.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/text/cp866.h"

namespace platform {

namespace {

constexpr uint8_t kPsf1Magic0 = 0x36;
constexpr uint8_t kPsf1Magic1 = 0x04;
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTab = 0x02;
constexpr uint8_t kPsf1ModeHasSeq = 0x04;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSeq = 0xFFFE;

constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t kPsf2HasUnicodeTable = 0x01;
constexpr uint8_t kPsf2Separator = 0xFF;
constexpr uint8_t kPsf2StartSeq = 0xFE;

// Bitmaps wider than a row word cannot be stored; taller or more numerous
// glyphs than these are no console font but a damaged header.
constexpr uint32_t kMaxWidth = 32;
constexpr uint32_t kMaxHeight = 64;
constexpr uint32_t kMaxGlyphs = 65536;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw FontError("font " + name + ": " + what);
}

// What the parser found, before the glyphs are put in CP866 order.
struct RawFont {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t count = 0;
  uint32_t bytes_per_glyph = 0;
  size_t glyph_offset = 0;
  bool has_table = false;
  // Each (code point, glyph number) of the Unicode table, in the table's
  // order, which is that of the glyphs; where a code point is listed for
  // several glyphs, the first is the one it shows.
  std::vector<std::pair<char32_t, uint32_t>> listed;

  // Sorted once the table is read, so that the first glyph of each code
  // point comes first among its entries.
  void sort_table() { std::sort(listed.begin(), listed.end()); }
  // The glyph that shows `cp`; -1 when the table does not list it.
  int64_t glyph_of(char32_t cp) const {
    const auto it = std::lower_bound(listed.begin(), listed.end(), std::pair<char32_t, uint32_t>{cp, 0});
    return it == listed.end() || it->first != cp ? int64_t{-1} : static_cast<int64_t>(it->second);
  }
};

void read_psf1(const std::vector<uint8_t>& b, const std::string& name, RawFont& f) {
  if (b.size() < 4) fail(name, "the header is cut short");
  const uint8_t mode = b[2];
  f.width = 8;
  f.height = b[3];
  f.count = (mode & kPsf1Mode512) ? 512 : 256;
  f.bytes_per_glyph = f.height;
  f.glyph_offset = 4;
  f.has_table = (mode & (kPsf1ModeHasTab | kPsf1ModeHasSeq)) != 0;
  if (f.height == 0) fail(name, "the glyph height is zero");
  if (f.height > kMaxHeight) fail(name, "the glyph height " + std::to_string(f.height) + " is too large");
  const size_t table = f.glyph_offset + static_cast<size_t>(f.count) * f.bytes_per_glyph;
  if (b.size() < table) fail(name, "the glyph data is shorter than the header says");
  if (!f.has_table) return;
  size_t at = table;
  for (uint32_t glyph = 0; glyph < f.count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (at + 2 > b.size()) fail(name, "the Unicode table is cut short");
      const uint16_t v = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
      at += 2;
      if (v == kPsf1Separator) break;
      // Sequences (a letter with combining marks) are of no use to single
      // CP866 bytes; only the single characters before them are kept.
      if (v == kPsf1StartSeq) in_sequence = true;
      if (!in_sequence) f.listed.emplace_back(v, glyph);
    }
  }
}

void read_psf2(const std::vector<uint8_t>& b, const std::string& name, RawFont& f) {
  if (b.size() < 32) fail(name, "the header is cut short");
  const uint32_t header_size = le32(b, 8);
  const uint32_t flags = le32(b, 12);
  f.count = le32(b, 16);
  f.bytes_per_glyph = le32(b, 20);
  f.height = le32(b, 24);
  f.width = le32(b, 28);
  f.has_table = (flags & kPsf2HasUnicodeTable) != 0;
  if (f.count == 0) fail(name, "it has no glyphs");
  if (f.width == 0 || f.height == 0) fail(name, "the glyph size is zero");
  if (f.width > kMaxWidth || f.height > kMaxHeight || f.count > kMaxGlyphs)
    fail(name, "the glyph size or count is too large (" + std::to_string(f.width) + "x" +
                   std::to_string(f.height) + ", " + std::to_string(f.count) + " glyphs)");
  if (f.bytes_per_glyph != f.height * ((f.width + 7) / 8))
    fail(name, "the glyph size in bytes does not match its width and height");
  if (header_size < 32 || header_size > b.size()) fail(name, "the header size is wrong");
  f.glyph_offset = header_size;
  const size_t table = f.glyph_offset + static_cast<size_t>(f.count) * f.bytes_per_glyph;
  if (b.size() < table) fail(name, "the glyph data is shorter than the header says");
  if (!f.has_table) return;
  size_t at = table;
  for (uint32_t glyph = 0; glyph < f.count; ++glyph) {
    bool in_sequence = false;
    for (;;) {
      if (at >= b.size()) fail(name, "the Unicode table is cut short");
      const uint8_t v = b[at];
      if (v == kPsf2Separator) {
        ++at;
        break;
      }
      if (v == kPsf2StartSeq) {
        in_sequence = true;
        ++at;
        continue;
      }
      const std::string_view rest(reinterpret_cast<const char*>(b.data()) + at, b.size() - at);
      const auto d = decode_utf8(rest);
      if (!d) fail(name, "the Unicode table is cut short");
      if (d->cp == 0xFFFD && d->length == 1) fail(name, "the Unicode table holds malformed UTF-8");
      at += d->length;
      if (!in_sequence) f.listed.emplace_back(d->cp, glyph);
    }
  }
}

}  // namespace

Font Font::parse(const std::vector<uint8_t>& bytes, const std::string& name) {
  RawFont raw;
  if (bytes.size() >= 2 && bytes[0] == kPsf1Magic0 && bytes[1] == kPsf1Magic1) {
    read_psf1(bytes, name, raw);
  } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPsf2Magic, 4) == 0) {
    read_psf2(bytes, name, raw);
  } else {
    fail(name, "not a PSF font (bad magic number)");
  }

  // Which glyph each CP866 byte shows. Without a Unicode table the font is
  // taken to be in the code page's own order.
  raw.sort_table();
  auto lookup = [&](char32_t cp) -> int64_t {
    if (!raw.has_table) return cp < raw.count ? static_cast<int64_t>(cp) : -1;
    return raw.glyph_of(cp);
  };
  const int64_t replacement = [&] {
    const int64_t r = raw.has_table ? lookup(0xFFFD) : -1;
    return r >= 0 ? r : lookup(U'?');
  }();

  Font font;
  font.width_ = static_cast<int>(raw.width);
  font.height_ = static_cast<int>(raw.height);
  const uint32_t row_bytes = (raw.width + 7) / 8;
  font.rows_.assign(size_t{256} * raw.height, 0);
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t cp = raw.has_table ? cp866_to_unicode(static_cast<uint8_t>(byte)) : byte;
    int64_t glyph = lookup(cp);
    if (glyph < 0) glyph = replacement;
    if (glyph < 0) continue;  // nothing to show: a blank cell
    uint32_t* rows = font.rows_.data() + static_cast<size_t>(byte) * raw.height;
    const size_t base = raw.glyph_offset + static_cast<size_t>(glyph) * raw.bytes_per_glyph;
    for (uint32_t y = 0; y < raw.height; ++y) {
      uint32_t v = 0;
      for (uint32_t k = 0; k < row_bytes; ++k) v = v << 8 | bytes[base + y * row_bytes + k];
      rows[y] = v >> (row_bytes * 8 - raw.width);
    }
  }
  return font;
}

bool Font::pixel(uint8_t cp866, int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return (row_bits(cp866, y) >> (width_ - 1 - x)) & 1u;
}

Font require_size(Font font, int width, int height, const std::string& name) {
  if (font.width() != width || font.height() != height)
    throw FontError("font " + name + ": its glyphs are " + std::to_string(font.width()) + "x" +
                    std::to_string(font.height()) + " pixels, but " + std::to_string(width) + "x" +
                    std::to_string(height) + " are needed");
  return font;
}

}  // namespace platform
