// The room into which the page writes a sensor's bytes (see handover.h).

#include "sensor/web/handover.h"

#include <emscripten.h>

#include <vector>

namespace sensor::web {

namespace {
std::vector<uint8_t> room;
// The most that the page hands over at once; it cuts longer data into parts.
constexpr int kLargestPart = 4096;
}  // namespace

std::span<const uint8_t> handed_over(int size) {
  if (size < 0 || static_cast<size_t>(size) > room.size()) return {};
  return {room.data(), static_cast<size_t>(size)};
}

}  // namespace sensor::web

extern "C" {

// Room for `size` bytes, which the page writes before it calls a sensor's
// function with their number; null when `size` is more than a part.
EMSCRIPTEN_KEEPALIVE uint8_t* beat_sensor_buffer(int size) {
  using sensor::web::room;
  if (size < 0 || size > sensor::web::kLargestPart) return nullptr;
  room.resize(static_cast<size_t>(size));
  return room.data();
}

}  // extern "C"
