// See stdin_keys.h for the rules; the UTF-8 and code-page tables are the
// shared ones of cp866.h, so typed text and source literals agree.

#include "platform/host/stdin_keys.h"

#include "platform/pc/keyboard.h"
#include "platform/text/cp866.h"

namespace platform {

void StdinDecoder::feed(std::string_view bytes, std::vector<uint8_t>& keys) {
  for (const char ch : bytes) {
    const auto byte = static_cast<uint8_t>(ch);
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
