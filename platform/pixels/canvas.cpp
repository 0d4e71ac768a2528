// The palette, the one fast path of the canvas and its scrolling.
// Everything that draws ends in Canvas::set or Canvas::hline, so clipping
// happens only here.

#include "platform/pixels/canvas.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// Asks the kernel for the memory pages of [data, data + size) at once.
// The screen's canvas is 75 pages of fresh memory; taken one fault at a
// time, as the first fill reached them, they cost a short headless run
// about 0.1 ms more than one request for them all. Pages only partly
// inside are left to the fill, and a kernel without the request (before
// Linux 5.14) refuses it and gives the pages as before.
void populate(const uint8_t* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (start + size) & ~(kPage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

Canvas::Canvas(int width, int height, uint8_t fill) : width_(width), height_(height) {
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  px_.reserve(size);
  populate(px_.data(), size);
  px_.assign(size, fill);
}

const Palette& standard_palette() {
  // The VGA's 6-bit levels 0, 0x15, 0x2A and 0x3F become 0x00, 0x55, 0xAA
  // and 0xFF. Brown (6) takes the half green level, as the VGA's default
  // palette did, instead of the dark yellow that a plain formula gives.
  // Four colours a row, which clang-format would break into one a line.
  // clang-format off
  static const Palette palette = {{
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
  }};
  // clang-format on
  return palette;
}

void Canvas::hline(int x1, int x2, int y, uint8_t c) {
  if (y < 0 || y >= height_) return;
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_ - 1);
  if (x1 > x2) return;
  auto first = px_.begin() + static_cast<std::ptrdiff_t>(index(x1, y));
  std::fill(first, first + (x2 - x1 + 1), c);
}

void Canvas::scroll_up(int rows, uint8_t c) {
  rows = std::clamp(rows, 0, height_);
  const auto band = static_cast<std::ptrdiff_t>(index(0, rows));
  std::copy(px_.begin() + band, px_.end(), px_.begin());
  std::fill(px_.end() - band, px_.end(), c);
}

}  // namespace platform
