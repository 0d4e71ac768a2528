/*
 * Escapes text one decoded UTF-8 sequence at a time, eating the view from the front until it is
 * empty. File names have their backslashes doubled before that same pass.
 */
#include "platform/text/message.h"

#include <cstdio>

#include "platform/text/cp866.h"

namespace platform {

namespace {

void hex_escape(unsigned char byte, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    const auto decoded = decode_utf8(text);
    // A sequence cut off by the end of the text is as malformed as any other.
    const Decoded one = decoded ? *decoded : Decoded{0xFFFD, 1};
    // A real U+FFFD takes three bytes (EF BF BD) and is kept; length 1 marks the decoder's
    // substitute.
    const bool malformed = one.cp == 0xFFFD && one.length == 1 && byte >= 0x80;
    // The C1 controls (U+0080..U+009F) are commands to some terminals too.
    const bool control = one.cp < 0x20 || (one.cp >= 0x7F && one.cp < 0xA0);
    if (malformed || control) {
      switch (byte) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // Every byte of the sequence is escaped: U+0085, stored as C2 85, gives \xC2\x85.
          for (size_t i = 0; i < one.length; ++i) hex_escape(static_cast<unsigned char>(text[i]), out);
      }
    } else {
      out.append(text.substr(0, one.length));
    }
    text.remove_prefix(one.length);
  }
  return out;
}

std::string printable_name(std::string_view name) {
  std::string doubled;
  doubled.reserve(name.size());
  for (const char c : name) {
    doubled += c;
    if (c == '\\') doubled += c;
  }
  // Doubling after this call would also double the backslashes of the escapes.
  return printable(doubled);
}

void say(std::string_view program, std::string_view message) {
  std::fflush(stdout);
  // Names already escaped pass through unchanged, and the final line break is added after escaping
  // so that it stays real.
  const std::string line = std::string(program) + ": " + printable(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace platform
