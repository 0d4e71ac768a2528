// Console fonts: the two real fonts of the screen, small hand-made fonts
// that pin down the lookup through the Unicode table, and a table of broken
// files that must each end in a FontError naming the file and the fault.

#include "platform/pixels/font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/text/cp866.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using platform::Font;
using platform::FontError;
using Bytes = std::vector<uint8_t>;

int pixels_set(const Font& f, uint8_t ch) {
  int n = 0;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) n += f.pixel(ch, x, y);
  return n;
}

bool same_glyph(const Font& f, uint8_t a, uint8_t b) {
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x)
      if (f.pixel(a, x, y) != f.pixel(b, x, y)) return false;
  return true;
}

void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PSF1 font of 256 glyphs, 2 rows each: glyph g has rows g and 0xFF - g.
// Its table maps glyph g to the code point g, except that glyph 1 also
// stands for 'Ж' and glyph 2 has a sequence after its single characters.
Bytes psf1_font(bool with_table = true) {
  Bytes b = {0x36, 0x04, static_cast<uint8_t>(with_table ? 0x02 : 0x00), 2};
  for (int g = 0; g < 256; ++g) {
    b.push_back(static_cast<uint8_t>(g));
    b.push_back(static_cast<uint8_t>(0xFF - g));
  }
  if (!with_table) return b;
  for (int g = 0; g < 256; ++g) {
    if (g == 0xFF) {
      put16(b, 0xFFFD);  // the replacement glyph, instead of code point 0xFF
    } else {
      put16(b, static_cast<uint16_t>(g));
    }
    if (g == 1) put16(b, 0x0416);
    if (g == 2) {
      put16(b, 0xFFFE);
      put16(b, 0x0401);  // a sequence: must not make glyph 2 stand for Ё
      put16(b, 0x0308);
    }
    put16(b, 0xFFFF);
  }
  return b;
}

// A PSF2 font of 3 glyphs, 10 pixels wide (2 bytes a row) and 1 row high,
// with a UTF-8 table: glyph 0 '?', glyph 1 'Я', glyph 2 'x' and '№'.
Bytes psf2_font() {
  Bytes b = {0x72, 0xB5, 0x4A, 0x86};
  put32(b, 0);   // version
  put32(b, 32);  // header size
  put32(b, 1);   // has a Unicode table
  put32(b, 3);   // glyphs
  put32(b, 2);   // bytes per glyph
  put32(b, 1);   // height
  put32(b, 10);  // width
  for (uint8_t v : {0x80, 0x00, 0xFF, 0x80, 0x40, 0x00}) b.push_back(v);
  auto text = [&](const char* s) {
    for (const char* p = s; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
  };
  text("?");
  b.push_back(0xFF);
  text("Я");
  b.push_back(0xFF);
  text("x№");
  b.push_back(0xFF);
  return b;
}

TEST(Font, TheScreensFontsLoadWithTheirSizes) {
  const platform::Fonts fonts = platform::load_fonts(platform::kDefaultFontDir);
  EXPECT_EQ(fonts.cell.width(), 8);
  EXPECT_EQ(fonts.cell.height(), 16);
  EXPECT_EQ(fonts.graphic.width(), 8);
  EXPECT_EQ(fonts.graphic.height(), 8);
  for (const Font* f : {&fonts.cell, &fonts.graphic}) {
    EXPECT_GT(pixels_set(*f, 'A'), 10);
    EXPECT_EQ(pixels_set(*f, ' '), 0);
    const std::string cyrillic = platform::cp866("ЖЯё№─");
    for (unsigned char ch : cyrillic) EXPECT_GT(pixels_set(*f, ch), 4) << int(ch);
    EXPECT_FALSE(same_glyph(*f, 0x86, 'A'));   // Ж is not A
    EXPECT_FALSE(same_glyph(*f, 0xE5, 0x92));  // х is not Т
    EXPECT_FALSE(f->pixel('A', -1, 0));
    EXPECT_FALSE(f->pixel('A', 0, f->height()));
  }
}

// Every letter and sign the programs can write has a glyph of its own in
// both fonts; only a byte whose character the font lacks shows the
// replacement glyph (that of byte 1, a control code no font maps).
TEST(Font, TheScreensFontsHaveEveryLetterOfTheCodePage) {
  const platform::Fonts& fonts = testing_support::test_fonts();
  for (const Font* f : {&fonts.cell, &fonts.graphic}) {
    for (int b = 0x21; b <= 0xFE; ++b) {
      const bool letter_or_ascii = b < 0x7F || (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1);
      if (!letter_or_ascii) continue;
      EXPECT_FALSE(same_glyph(*f, static_cast<uint8_t>(b), 0x01)) << "byte " << b << " of " << f->height();
    }
  }
}

TEST(Font, Psf1GlyphsAreFoundThroughTheUnicodeTable) {
  const Font f = Font::parse(psf1_font(), "mini.psf");
  EXPECT_EQ(f.width(), 8);
  EXPECT_EQ(f.height(), 2);
  auto row = [&](uint8_t ch, int y) {
    int v = 0;
    for (int x = 0; x < 8; ++x) v = v << 1 | f.pixel(ch, x, y);
    return v;
  };
  EXPECT_EQ(row('A', 0), 'A');
  EXPECT_EQ(row('A', 1), 0xFF - 'A');
  EXPECT_EQ(row(0x86, 0), 1);     // Ж through the table's second entry of glyph 1
  EXPECT_EQ(row(0xF0, 0), 0xFF);  // Ё only appears in a sequence: replacement glyph
  EXPECT_EQ(row(0x80, 0), 0xFF);  // А is not in the font at all
}

TEST(Font, Psf1WithoutTableIsInCodePageOrder) {
  const Font f = Font::parse(psf1_font(false), "plain.psf");
  for (int b : {0x41, 0x86, 0xFF}) {
    int v = 0;
    for (int x = 0; x < 8; ++x) v = v << 1 | f.pixel(static_cast<uint8_t>(b), x, 0);
    EXPECT_EQ(v, b);
  }
}

TEST(Font, Psf2WideGlyphsAndUtf8Table) {
  const Font f = Font::parse(psf2_font(), "wide.psf");
  EXPECT_EQ(f.width(), 10);
  EXPECT_EQ(f.height(), 1);
  auto row = [&](uint8_t ch) {
    std::string s;
    for (int x = 0; x < 10; ++x) s += f.pixel(ch, x, 0) ? '#' : '.';
    return s;
  };
  EXPECT_EQ(row(0x9F), "#########.");  // Я
  EXPECT_EQ(row('x'), ".#........");
  EXPECT_EQ(row(0xFC), ".#........");  // №
  EXPECT_EQ(row('q'), "#.........");   // missing: the '?' glyph
}

TEST(Font, MalformedFontsAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* reason;
  };
  auto psf1_with = [](std::function<void(Bytes&)> change) {
    return [change] {
      Bytes b = psf1_font();
      change(b);
      return b;
    };
  };
  auto psf2_with = [](std::function<void(Bytes&)> change) {
    return [change] {
      Bytes b = psf2_font();
      change(b);
      return b;
    };
  };
  auto set32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const Case cases[] = {
      {"empty", [] { return Bytes{}; }, "bad magic"},
      {"text file",
       [] {
         return Bytes{'h', 'e', 'l', 'l', 'o'};
       },
       "bad magic"},
      {"psf1 header cut",
       [] {
         return Bytes{0x36, 0x04, 0x02};
       },
       "header is cut short"},
      {"psf1 zero height", psf1_with([](Bytes& b) { b[3] = 0; }), "height is zero"},
      {"psf1 absurd height", psf1_with([](Bytes& b) { b[3] = 200; }), "too large"},
      {"psf1 glyphs cut", psf1_with([](Bytes& b) { b.resize(4 + 300); }), "glyph data is shorter"},
      {"psf1 512 glyphs declared", psf1_with([](Bytes& b) {
         b[2] = 0x01;
         b.resize(4 + 512);
       }),
       "glyph data is shorter"},
      {"psf1 table cut", psf1_with([](Bytes& b) { b.resize(b.size() - 3); }), "Unicode table is cut short"},
      {"psf2 header cut", psf2_with([](Bytes& b) { b.resize(20); }), "header is cut short"},
      {"psf2 zero glyphs", psf2_with([&](Bytes& b) { set32(b, 16, 0); }), "no glyphs"},
      {"psf2 zero width", psf2_with([&](Bytes& b) { set32(b, 28, 0); }), "size is zero"},
      {"psf2 absurd width", psf2_with([&](Bytes& b) { set32(b, 28, 100000); }), "too large"},
      {"psf2 absurd count", psf2_with([&](Bytes& b) { set32(b, 16, 0xFFFFFFFF); }), "too large"},
      {"psf2 bytes per glyph", psf2_with([&](Bytes& b) { set32(b, 20, 3); }), "does not match"},
      {"psf2 header size", psf2_with([&](Bytes& b) { set32(b, 8, 0x7FFFFFFF); }), "header size"},
      {"psf2 glyphs cut", psf2_with([](Bytes& b) { b.resize(36); }), "glyph data is shorter"},
      {"psf2 table cut", psf2_with([](Bytes& b) { b.pop_back(); }), "Unicode table is cut short"},
      {"psf2 bad utf8", psf2_with([](Bytes& b) { b[38] = 0x80; }), "malformed UTF-8"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    try {
      Font::parse(k.make(), std::string("broken/") + k.name);
      ADD_FAILURE() << "accepted";
    } catch (const FontError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("broken/") + k.name), std::string::npos) << what;
      EXPECT_NE(what.find(k.reason), std::string::npos) << what;
    }
  }
}

class FontFiles : public testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& b) {
    const fs::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p.string();
  }
  testing_support::TempFolder dir_{"font-test"};
};

TEST_F(FontFiles, PlainAndGzipFilesLoadAlike) {
  const Bytes raw = psf1_font();
  const std::string plain = write("mini.psf", raw);
  const std::string packed = dir_ / "mini.psf.gz";
  gzFile gz = gzopen(packed.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, raw.data(), static_cast<unsigned>(raw.size()));
  gzclose(gz);
  const Font a = Font::load(plain), b = Font::load(packed);
  for (int ch = 0; ch < 256; ++ch)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(a.pixel(static_cast<uint8_t>(ch), x, y), b.pixel(static_cast<uint8_t>(ch), x, y));
}

TEST_F(FontFiles, DamagedGzipIsAFontError) {
  const std::string path = write("bad.psf.gz", Bytes{0x1F, 0x8B, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  try {
    Font::load(path);
    FAIL() << "accepted";
  } catch (const FontError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST_F(FontFiles, MissingFontNamesTheFileAndThePackage) {
  try {
    platform::load_fonts(dir_.path().string());
    FAIL() << "loaded from an empty folder";
  } catch (const FontError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(platform::kCellFontFile), std::string::npos) << what;
    EXPECT_NE(what.find(dir_.path().string()), std::string::npos) << what;
    EXPECT_NE(what.find("console-setup-linux"), std::string::npos) << what;
  }
}

TEST_F(FontFiles, AFontOfTheWrongSizeIsRefusedForTheScreen) {
  write(platform::kCellFontFile, psf1_font());
  write(platform::kGraphicFontFile, psf1_font());
  try {
    platform::load_fonts(dir_.path().string());
    FAIL() << "accepted an 8x2 font for the 8x16 cells";
  } catch (const FontError& e) {
    EXPECT_NE(std::string(e.what()).find("8x16"), std::string::npos) << e.what();
  }
}

}  // namespace
