#pragma once
// Key codes from the bytes of standard input, for the headless backend.
// A line feed or a carriage return is ENTER, and a CR LF pair is one ENTER
// (a file written on DOS or Windows must not press ENTER twice per line).
// Byte 27 is ESC and other ASCII bytes are themselves. Anything above ASCII
// is read as UTF-8 and becomes its CP866 byte, so that Cyrillic typed or
// piped in arrives as the old keyboard would have given it; a character
// that CP866 lacks, and a malformed byte, becomes '?'.
//
// A terminal sends the keys that type no character (arrows, Home, End,
// Insert, Delete, Page Up and Down, F1-F12) as escape sequences; a whole
// sequence that arrives in one read becomes the old keyboard's code for
// the key, 0 and the scan code (a sequence of a key the old keyboard did
// not have is dropped). An ESC that arrives alone, or with bytes that make
// no sequence, is the ESC key.
//
// Reads arrive in arbitrary pieces, so the decoder keeps what a piece left
// unfinished (half a UTF-8 sequence, a CR whose LF may follow).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class StdinDecoder {
 public:
  // Appends the keys of `bytes` to `keys`.
  void feed(std::string_view bytes, std::vector<uint8_t>& keys);
  // At the end of input: a sequence left incomplete becomes one '?'.
  void finish(std::vector<uint8_t>& keys);

 private:
  std::string pending_;    // the start of a UTF-8 sequence
  bool after_cr_ = false;  // the last byte was a CR
};

// The keys of a whole input at once.
std::vector<uint8_t> decode_stdin_keys(std::string_view bytes);

}  // namespace platform
