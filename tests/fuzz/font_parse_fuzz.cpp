// Any bytes given to the console font parser either make a font or end in
// a FontError; the sanitizers catch a read past the buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pixels/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const platform::Font font = platform::Font::parse(std::vector<uint8_t>(data, data + size), "fuzz");
    volatile bool any = font.pixel(0x41, 0, 0);
    (void)any;
  } catch (const platform::FontError&) {}
  return 0;
}
