// The code page table and the UTF-8 edges. The programs' texts are written
// as UTF-8 literals and must come out as the bytes the old PC showed.

#include "platform/text/cp866.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::cp866;
using platform::cp866_to_unicode;
using platform::unicode_to_cp866;
using platform::utf8;

// The values are taken as int because a braced list of char would reject constants such as 0x82 as
// narrowing wherever char is signed.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST(Cp866, EveryByteRoundTripsThroughUnicodeAndUtf8) {
  std::set<char32_t> seen;
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = cp866_to_unicode(static_cast<uint8_t>(b));
    // insert reports false when an earlier byte already gave this character. Without distinct
    // characters the way back to bytes could not be exact.
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its character";
    EXPECT_EQ(unicode_to_cp866(cp), static_cast<uint8_t>(b)) << "byte " << b;
    all += static_cast<char>(b);
  }
  // The string starts with a zero byte, so this also shows that both conversions go by length and
  // do not stop at NUL.
  EXPECT_EQ(cp866(utf8(all)), all);
}

TEST(Cp866, KnownPlacesOfTheTable) {
  const std::pair<int, char32_t> known[] = {
      {0x41, U'A'}, {0x80, U'А'}, {0x8F, U'П'}, {0x92, U'Т'}, {0x9F, U'Я'}, {0xA0, U'а'}, {0xAF, U'п'},
      {0xB0, U'░'}, {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0xE0, U'р'},
      {0xE5, U'х'}, {0xEF, U'я'}, {0xF0, U'Ё'}, {0xF1, U'ё'}, {0xF2, U'Є'}, {0xF7, U'ў'}, {0xF8, U'°'},
      {0xF9, U'∙'}, {0xFA, U'·'}, {0xFB, U'√'}, {0xFC, U'№'}, {0xFD, U'¤'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [b, cp] : known) EXPECT_EQ(cp866_to_unicode(static_cast<uint8_t>(b)), cp) << b;
}

TEST(Cp866, TheProgramsTextsBecomeTheirBytes) {
  EXPECT_EQ(cp866("ВАРИАЦИОННАЯ ПУЛЬСОМЕТРИЯ"),
            bytes({0x82, 0x80, 0x90, 0x88, 0x80, 0x96, 0x88, 0x8E, 0x8D, 0x8D, 0x80, 0x9F, 0x20,
                   0x8F, 0x93, 0x8B, 0x9C, 0x91, 0x8E, 0x8C, 0x85, 0x92, 0x90, 0x88, 0x9F}));
  EXPECT_EQ(cp866("dх"), bytes({'d', 0xE5}));  // Cyrillic х
  EXPECT_EQ(cp866("Т"), bytes({0x92}));
  // ASCII, the format directives included, passes through unchanged, so a format string can be
  // converted before printf reads it.
  EXPECT_EQ(cp866("АМо: %5.1f %\n"),
            bytes({0x80, 0x8C, 0xAE, ':', ' ', '%', '5', '.', '1', 'f', ' ', '%', '\n'}));
  // "pитма" begins with the Latin p, which stays ASCII.
  EXPECT_EQ(cp866("pитма"), bytes({'p', 0xA8, 0xE2, 0xAC, 0xA0}));
  EXPECT_EQ(cp866("Ёё№"), bytes({0xF0, 0xF1, 0xFC}));
  EXPECT_EQ(utf8(bytes({0x8F, 0xE3, 0xAB, 0xEC, 0xE1})), "Пульс");
}

TEST(Cp866, WhatTheCodePageLacksOrBadUtf8BecomesQuestionMarks) {
  // A well-formed character that the code page lacks costs one question mark, although it is three
  // bytes long in UTF-8. Malformed input below costs one for each byte.
  EXPECT_EQ(cp866("€5"), "?5");
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(cp866("a\xFF"
                  "b"),
            "a?b");
  EXPECT_EQ(cp866("\xC0\x80"), "??");       // over-long NUL
  EXPECT_EQ(cp866("\xED\xA0\x80"), "???");  // a surrogate
  EXPECT_EQ(cp866("x\xD0"), "x?");          // cut off at the end
  EXPECT_EQ(cp866("\xE2\x82"), "??");
}

TEST(Utf8, DecodeReportsWholeCutAndMalformedSequences) {
  using platform::decode_utf8;
  EXPECT_FALSE(decode_utf8(""));
  // An empty result means that the bytes so far could still begin a character. The same 0xD0
  // followed by x, below, can no longer do so and counts as malformed.
  EXPECT_FALSE(decode_utf8("\xD0"));  // more may follow
  EXPECT_FALSE(decode_utf8("\xF0\x9F\x98"));
  const auto ok = decode_utf8("\xD0\x96rest");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->cp, U'Ж');
  // The length covers only the bytes of this character, so a caller can step over it to the rest.
  EXPECT_EQ(ok->length, 2u);
  const auto emoji = decode_utf8("\xF0\x9F\x98\x80");
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->cp, U'\U0001F600');
  EXPECT_EQ(emoji->length, 4u);
  // In turn: a continuation byte alone, an over-long form, a lead byte without its continuation, a
  // lead byte that UTF-8 never uses, and a value above U+10FFFF. Each consumes one byte, so
  // decoding can resume at the next.
  for (const char* bad : {"\x80", "\xC1\xBF", "\xD0x", "\xF5\x80\x80\x80", "\xF4\x90\x80\x80"}) {
    const auto d = decode_utf8(bad);
    ASSERT_TRUE(d) << bad;
    EXPECT_EQ(d->cp, 0xFFFDu);
    EXPECT_EQ(d->length, 1u);
  }
}

TEST(Utf8, EncodeRoundTripsAcrossTheLengths) {
  for (char32_t cp : {U'\0', U'A', U'\u00B0', U'Ж', U'\u2116', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    const std::string s = platform::encode_utf8(cp);
    const auto d = platform::decode_utf8(s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cp, cp);
    EXPECT_EQ(d->length, s.size());
  }
  // A surrogate has no UTF-8 form; the replacement character U+FFFD is encoded in its place.
  EXPECT_EQ(platform::encode_utf8(0xD800), "\xEF\xBF\xBD");
}

}  // namespace
