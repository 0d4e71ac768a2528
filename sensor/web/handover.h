#pragma once
// The bytes that the page hands over from a sensor. The page cannot pass
// bytes in a call: it asks the module for room (beat_sensor_buffer), writes
// them there, and then calls the sensor's function with their number,
// which takes them from here.

#include <cstdint>
#include <span>

namespace sensor::web {

// The first `size` bytes that the page wrote into the room it asked for;
// nothing when `size` is more than that room.
std::span<const uint8_t> handed_over(int size);

}  // namespace sensor::web
