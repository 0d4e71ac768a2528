#pragma once
// Text inside the programs is CP866 bytes, as on the old PC: from the
// string literals to the glyphs. UTF-8 exists only where text meets the
// host (source literals, standard output, file names, typed text).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of a CP866 byte (bytes 0..127 are ASCII).
char32_t cp866_to_unicode(uint8_t byte);
// The CP866 byte of a code point, if the code page has it.
std::optional<uint8_t> unicode_to_cp866(char32_t cp);

// UTF-8 to CP866. A code point without a CP866 byte becomes '?'; malformed
// UTF-8 bytes become '?' too. Used on source literals and typed text.
std::string cp866(std::string_view utf8);
// CP866 to UTF-8, for standard output and host file names.
std::string utf8(std::string_view cp866_bytes);

// Decodes one UTF-8 sequence from the front of `s`; returns the code point
// and how many bytes it took, or nullopt when the front is not yet a whole
// sequence (more bytes may follow) . A malformed byte decodes as U+FFFD, 1 byte.
struct Decoded {
  char32_t cp;
  size_t length;
};
std::optional<Decoded> decode_utf8(std::string_view s);
std::string encode_utf8(char32_t cp);

}  // namespace platform
