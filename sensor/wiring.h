#pragma once
// How the pulse sensor is wired to the printer port's status register: the
// pulse line on pin 12 (Paper End, bit 5) and the 0.977 ms reference clock on
// pin 10 (Acknowledge, bit 6), both passed without inversion.

#include <cstdint>

namespace sensor {

inline constexpr uint8_t kPulseBit = 0x20;
inline constexpr uint8_t kClockBit = 0x40;

}  // namespace sensor
