// Parsing of the Heart Rate Measurement value. Every field is taken only
// after checking that the bytes it needs are there, so a damaged or
// truncated notification can never make the parser read beyond it.

#include "sensor/ble/heart_rate.h"

namespace sensor::ble {

namespace {

constexpr uint8_t kHeartRate16 = 0x01;
constexpr uint8_t kContactDetected = 0x02;
constexpr uint8_t kContactSupported = 0x04;
constexpr uint8_t kEnergyExpended = 0x08;
constexpr uint8_t kRrIntervals = 0x10;

uint16_t le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

std::optional<HeartRateMeasurement> parse_heart_rate(std::span<const uint8_t> value) {
  if (value.empty()) return std::nullopt;
  const uint8_t flags = value[0];
  size_t at = 1;
  HeartRateMeasurement m;

  if ((flags & kHeartRate16) != 0) {
    if (value.size() < at + 2) return std::nullopt;
    m.heart_rate_bpm = le16(value, at);
    at += 2;
  } else {
    if (value.size() < at + 1) return std::nullopt;
    m.heart_rate_bpm = value[at];
    at += 1;
  }

  if ((flags & kContactSupported) != 0) {
    m.contact = (flags & kContactDetected) != 0 ? SkinContact::detected : SkinContact::lost;
  }

  if ((flags & kEnergyExpended) != 0) {
    if (value.size() < at + 2) return std::nullopt;
    m.energy_kj = le16(value, at);
    at += 2;
  }

  if ((flags & kRrIntervals) != 0) {
    // A strap that announces RR intervals sends at least one.
    if (value.size() < at + 2) return std::nullopt;
    for (; at + 2 <= value.size(); at += 2) m.rr_1024.push_back(le16(value, at));
  }
  return m;
}

bool rr_follows_heart_rate(int rr_ms, int heart_rate_bpm) {
  // |rr - 60000 / bpm| <= 1, times bpm, in whole numbers.
  if (heart_rate_bpm <= 0) return false;
  const int64_t off = int64_t{rr_ms} * heart_rate_bpm - 60000;
  return off <= heart_rate_bpm && -off <= heart_rate_bpm;
}

int rr_to_ms(uint16_t rr_1024) {
  // ms = rr * 1000 / 1024 = rr * 125 / 128, rounded in whole numbers.
  return (static_cast<int>(rr_1024) * 125 + 64) / 128;
}

}  // namespace sensor::ble
