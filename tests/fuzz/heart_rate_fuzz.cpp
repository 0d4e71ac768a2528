// The Heart Rate Measurement parser takes whatever a Bluetooth device sends:
// any value must parse or be refused, never be read past its end.

#include <cstddef>
#include <cstdint>
#include <span>

#include "sensor/ble/heart_rate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto m = sensor::ble::parse_heart_rate(std::span<const uint8_t>(data, size));
  if (m) {
    for (const uint16_t rr : m->rr_1024) {
      if (sensor::ble::rr_to_ms(rr) > 64000) __builtin_trap();
    }
  }
  return 0;
}
