// Code page 866 and UTF-8. The table is the standard one of the Russian
// DOS code page: ASCII below 0x80, the Cyrillic alphabet in two blocks
// around the box-drawing characters, then Ё, ё, the Ukrainian and
// Belarusian letters and a few signs.

#include "platform/text/cp866.h"

#include <array>

namespace platform {

namespace {

// Code points of the bytes 0x80..0xFF.
// Eight a row, so that each row starts at a multiple of 8; clang-format would reflow them.
// clang-format off
constexpr std::array<char16_t, 128> kUpperHalf = {
    // 0x80..0x9F: А..Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0..0xAF: а..п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0..0xDF: shades, box drawing and blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0..0xEF: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0..0xFF: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ and the no-break space
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
// clang-format on

}  // namespace

char32_t cp866_to_unicode(uint8_t byte) {
  if (byte < 0x80) return byte;
  return kUpperHalf[byte - 0x80];
}

std::optional<uint8_t> unicode_to_cp866(char32_t cp) {
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  // The Cyrillic blocks by arithmetic, the rest through the table.
  if (cp >= 0x0410 && cp <= 0x043F) return static_cast<uint8_t>(0x80 + (cp - 0x0410));
  if (cp >= 0x0440 && cp <= 0x044F) return static_cast<uint8_t>(0xE0 + (cp - 0x0440));
  for (size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == cp) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::optional<Decoded> decode_utf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  size_t length;
  char32_t cp;
  char32_t least;  // the smallest code point that needs this many bytes
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
    least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    least = 0x10000;
  } else {
    return Decoded{0xFFFD, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return std::nullopt;  // a sequence cut short so far
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return Decoded{0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Over-long forms, surrogates and values past U+10FFFF are not characters.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Decoded{0xFFFD, 1};
  return Decoded{cp, length};
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string cp866(std::string_view utf8_text) {
  std::string out;
  out.reserve(utf8_text.size());
  while (!utf8_text.empty()) {
    const auto d = decode_utf8(utf8_text);
    // A sequence cut off by the end of the text is as malformed as any
    // other bad byte: one '?' for its first byte, and on.
    const Decoded one = d ? *d : Decoded{0xFFFD, 1};
    const auto byte = one.cp == 0xFFFD ? std::nullopt : unicode_to_cp866(one.cp);
    out += byte ? static_cast<char>(*byte) : '?';
    utf8_text.remove_prefix(one.length);
  }
  return out;
}

std::string utf8(std::string_view cp866_bytes) {
  std::string out;
  out.reserve(cp866_bytes.size() * 2);
  for (unsigned char b : cp866_bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += encode_utf8(cp866_to_unicode(b));
    }
  }
  return out;
}

}  // namespace platform
