// The Heart Rate Measurement parser: every layout of the flags, and values
// too short for what their flags announce; and the test of an interval that
// a strap made up from its heart rate.

#include "sensor/ble/heart_rate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sensor::ble::HeartRateMeasurement;
using sensor::ble::parse_heart_rate;
using sensor::ble::rr_follows_heart_rate;
using sensor::ble::rr_to_ms;
using sensor::ble::SkinContact;

struct Case {
  const char* what;
  std::vector<uint8_t> value;
  int bpm;
  SkinContact contact;
  int energy;  // -1: absent
  std::vector<uint16_t> rr;
};

TEST(HeartRate, ParsesEveryLayoutOfTheFlags) {
  // One case a row where it fits; clang-format would break each into one field a line.
  // clang-format off
  const Case cases[] = {
      {"8-bit rate only", {0x00, 72}, 72, SkinContact::not_supported, -1, {}},
      {"16-bit rate", {0x01, 0x2C, 0x01}, 300, SkinContact::not_supported, -1, {}},
      {"contact supported, none", {0x04, 60}, 60, SkinContact::lost, -1, {}},
      {"contact detected", {0x06, 60}, 60, SkinContact::detected, -1, {}},
      {"detected bit without support means nothing", {0x02, 60}, 60, SkinContact::not_supported, -1, {}},
      {"energy", {0x08, 70, 0x34, 0x12}, 70, SkinContact::not_supported, 0x1234, {}},
      {"one RR", {0x10, 70, 0x00, 0x04}, 70, SkinContact::not_supported, -1, {1024}},
      {"three RR after a 16-bit rate and energy",
       {0x1F, 0x48, 0x00, 0x10, 0x00, 0x01, 0x03, 0xFF, 0xFF, 0x00, 0x00},
       72, SkinContact::detected, 16, {0x0301, 0xFFFF, 0}},
      {"a stray byte after the RR is no interval", {0x10, 70, 0x00, 0x04, 0x99}, 70,
       SkinContact::not_supported, -1, {1024}},
      {"RR bit clear: trailing bytes ignored", {0x00, 70, 0x00, 0x04}, 70,
       SkinContact::not_supported, -1, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = parse_heart_rate(c.value);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->heart_rate_bpm, c.bpm);
    EXPECT_EQ(m->contact, c.contact);
    EXPECT_EQ(m->energy_kj.has_value() ? *m->energy_kj : -1, c.energy);
    EXPECT_EQ(m->rr_1024, c.rr);
  }
}

TEST(HeartRate, DropsValuesTooShortForTheirFlags) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},                   // nothing at all
      {0x00},               // no rate
      {0x01, 72},           // half a 16-bit rate
      {0x08, 72, 0x01},     // half the energy
      {0x10, 72},           // RR announced, none there
      {0x10, 72, 0x01},     // half an RR
      {0x19, 72, 0, 1, 0},  // 16-bit rate and energy, RR announced, one byte of it
  };
  for (const auto& value : cases) {
    SCOPED_TRACE(::testing::PrintToString(value));
    EXPECT_FALSE(parse_heart_rate(value).has_value());
  }
}

TEST(HeartRate, RoundsIntervalsToTheNearestMillisecond) {
  // 1024 -> 1000 exactly; 1 -> 0.977 -> 1; 64 -> 62.5 -> 63 (half up);
  // 65535 -> 63999.02; a ms series turned into 1/1024 s comes back whole.
  EXPECT_EQ(rr_to_ms(1024), 1000);
  EXPECT_EQ(rr_to_ms(1), 1);
  EXPECT_EQ(rr_to_ms(0), 0);
  EXPECT_EQ(rr_to_ms(64), 63);
  EXPECT_EQ(rr_to_ms(65535), 63999);
  for (int ms = 200; ms <= 2000; ++ms) {
    const auto rr = static_cast<uint16_t>((ms * 1024 + 500) / 1000);
    ASSERT_EQ(rr_to_ms(rr), ms) << rr;
  }
}

TEST(HeartRate, TellsAnIntervalMadeUpFromTheRateSentWithIt) {
  struct Case {
    int rr_ms;
    int bpm;
    bool made_up;
  };
  // One case a row; clang-format would pack the rows that have no note together.
  // clang-format off
  const Case cases[] = {
      {833, 72, true},    // 60000 / 72 = 833.3
      {834, 72, true},    // 0.7 ms off
      {835, 72, false},   // 1.7 ms off
      {832, 72, false},   // 1.3 ms off
      {1201, 50, true},   // exactly 1 ms off
      {1199, 50, true},
      {1202, 50, false},
      {600, 0, false},    // no rate to make it from
      {60000, 1, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rr_ms) + " ms at " + std::to_string(c.bpm) + "/min");
    EXPECT_EQ(rr_follows_heart_rate(c.rr_ms, c.bpm), c.made_up);
  }
}

}  // namespace
