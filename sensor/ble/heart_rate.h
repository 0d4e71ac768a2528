#pragma once
// The Heart Rate Measurement characteristic (0x2A37) of the Bluetooth Heart
// Rate Service, as a strap sends it in each notification: a flags byte, the
// heart rate in 8 or 16 bits, then, as the flags announce them, the energy
// expended (16 bits, kJ) and any number of RR intervals (16 bits each, in
// units of 1/1024 s). All fields are little-endian.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sensor::ble {

enum class SkinContact {
  not_supported,  // the strap cannot tell
  lost,           // the strap can tell, and says there is none
  detected,
};

struct HeartRateMeasurement {
  int heart_rate_bpm = 0;
  SkinContact contact = SkinContact::not_supported;
  std::optional<uint16_t> energy_kj;
  std::vector<uint16_t> rr_1024;  // the beats' intervals, oldest first
};

// Parses one notification. A notification too short for the fields its
// flags announce gives nothing (announced RR intervals need at least one):
// it is never read past its end. The RR field takes the rest of the value
// in whole intervals; a trailing odd byte is no interval and is left out.
std::optional<HeartRateMeasurement> parse_heart_rate(std::span<const uint8_t> value);

// An RR interval of 1/1024 s in whole milliseconds, rounded to the nearest
// (halves up): 0..63999.
int rr_to_ms(uint16_t rr_1024);

// Whether an interval of `rr_ms` is within 1 ms of 60000 / `heart_rate_bpm`,
// as one is that a strap made up from the heart rate it sent instead of
// measuring it. No heart rate (0) makes nothing.
bool rr_follows_heart_rate(int rr_ms, int heart_rate_bpm);

}  // namespace sensor::ble
