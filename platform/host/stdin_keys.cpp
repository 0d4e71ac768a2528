// See stdin_keys.h for the rules; the UTF-8 and code-page tables are the
// shared ones of cp866.h, so typed text and source literals agree.

#include "platform/host/stdin_keys.h"

#include <optional>

#include "platform/pc/keyboard.h"
#include "platform/text/cp866.h"

namespace platform {

namespace {

// A key that a terminal sends as an escape sequence.
struct TerminalKey {
  size_t length;      // bytes of the sequence, ESC included
  uint8_t scan_code;  // the old PC's scan code; 0 for a key it did not have
};

// The old PC's scan code of the final byte of "ESC [ ... X" or "ESC O X".
uint8_t scan_code_of_final(char final) {
  switch (final) {
    case 'A': return 0x48;  // up
    case 'B': return 0x50;  // down
    case 'C': return 0x4D;  // right
    case 'D': return 0x4B;  // left
    case 'H': return 0x47;  // Home
    case 'F': return 0x4F;  // End
    case 'P': return 0x3B;  // F1..F4
    case 'Q': return 0x3C;
    case 'R': return 0x3D;
    case 'S': return 0x3E;
    case 'Z': return 0x0F;  // Shift-Tab
    default: return 0;
  }
}

// The old PC's scan code of "ESC [ n ~".
uint8_t scan_code_of_number(int n) {
  switch (n) {
    case 1:
    case 7: return 0x47;  // Home
    case 2: return 0x52;  // Insert
    case 3: return 0x53;  // Delete
    case 4:
    case 8: return 0x4F;  // End
    case 5: return 0x49;  // Page Up
    case 6: return 0x51;  // Page Down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<uint8_t>(0x3B + n - 11);  // F1..F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<uint8_t>(0x40 + n - 17);  // F6..F10
    case 23: return 0x85;                                 // F11
    case 24: return 0x86;                                 // F12
    default: return 0;
  }
}

// The key whose sequence starts `s` (at an ESC), if the bytes that came
// with it make one. A terminal writes a key's whole sequence at once, so a
// sequence is only taken from bytes that arrived together; an ESC with
// nothing after it, or with bytes that make no sequence, is the ESC key.
// The forms are the common ones of xterm, the Linux console and their
// kin: CSI with a final letter or with a number and '~' (modifiers such as
// ";5" are read past and dropped, as the old keyboard gave the same code),
// SS3 with a letter, and the Linux console's "ESC [ [ A".."E" for F1..F5.
std::optional<TerminalKey> terminal_key(std::string_view s) {
  if (s.size() < 3) return std::nullopt;
  if (s[1] == 'O') {
    const uint8_t code = scan_code_of_final(s[2]);
    if (code == 0) return std::nullopt;
    return TerminalKey{3, code};
  }
  if (s[1] != '[') return std::nullopt;
  if (s[2] == '[') {
    if (s.size() < 4 || s[3] < 'A' || s[3] > 'E') return std::nullopt;
    return TerminalKey{4, static_cast<uint8_t>(0x3B + (s[3] - 'A'))};
  }
  // Parameter and intermediate bytes (digits, ';' and the like), then one
  // final byte; a real key's sequence is short.
  constexpr size_t kLongest = 12;
  int first_number = 0;
  bool in_first = true;
  for (size_t i = 2; i < s.size() && i < kLongest; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (in_first) first_number = first_number * 10 + (c - '0');
      continue;
    }
    if (c >= 0x20 && c <= 0x3F) {
      in_first = false;
      continue;
    }
    if (c < 0x40 || c > 0x7E) return std::nullopt;  // no final byte: not a sequence
    // A whole sequence of a key the old PC did not have (a paste marker,
    // say) is no text either, and is dropped.
    return TerminalKey{i + 1, c == '~' ? scan_code_of_number(first_number) : scan_code_of_final(c)};
  }
  return std::nullopt;
}

}  // namespace

void StdinDecoder::feed(std::string_view bytes, std::vector<uint8_t>& keys) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    const char ch = bytes[at];
    const auto byte = static_cast<uint8_t>(ch);
    if (byte == kEsc && pending_.empty()) {
      if (const auto key = terminal_key(bytes.substr(at))) {
        after_cr_ = false;
        if (key->scan_code != 0) {
          keys.push_back(0);
          keys.push_back(key->scan_code);
        }
        at += key->length - 1;
        continue;
      }
    }
    if (!pending_.empty() || byte >= 0x80) {
      pending_.push_back(ch);
      const auto decoded = decode_utf8(pending_);
      if (!decoded) continue;  // more bytes of this character to come
      after_cr_ = false;
      keys.push_back(unicode_to_cp866(decoded->cp).value_or('?'));
      // A malformed byte is taken alone; what followed it starts afresh.
      std::string rest = pending_.substr(decoded->length);
      pending_.clear();
      if (!rest.empty()) feed(rest, keys);
      continue;
    }
    if (byte == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = byte == '\r';
    keys.push_back(byte == '\n' || byte == '\r' ? kEnter : byte);
  }
}

void StdinDecoder::finish(std::vector<uint8_t>& keys) {
  if (!pending_.empty()) keys.push_back('?');
  pending_.clear();
  after_cr_ = false;
}

std::vector<uint8_t> decode_stdin_keys(std::string_view bytes) {
  StdinDecoder decoder;
  std::vector<uint8_t> keys;
  decoder.feed(bytes, keys);
  decoder.finish(keys);
  return keys;
}

}  // namespace platform
