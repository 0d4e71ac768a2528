// The simulated sensor answers most reads in virtual time without working
// them out (it holds its status until the next edge of either line, and the
// recording takes the reads that are sure to repeat in bulk). These tests
// hold that against the sensor's plain model, which works out every read
// from the time: the same level at every read and the same virtual time
// after it, over whole real series and with the lines' faults, and the same
// recording, count for count.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "recorder/acquisition.h"
#include "sensor/rr_file.h"
#include "sensor/simulated.h"
#include "sensor/wiring.h"
#include "tests/recorder/recording_end.h"
#include "tests/support/test_pc.h"

namespace {

using recorder_testing::end_of;
using recorder_testing::screen_of;

namespace fs = std::filesystem;
using sensor::SensorFaults;
using sensor::SimulatedSensor;

// The sensor's plain model: every read works its levels out from the time,
// walking the series beat by beat and the clock edge by edge, and moves the
// virtual time on by one read.
class PlainModel final : public platform::StatusSource {
 public:
  PlainModel(std::vector<uint16_t> intervals, platform::VirtualClock& clock, SensorFaults faults = {})
      : intervals_(std::move(intervals)), clock_(clock), faults_(faults), origin_ns_(clock.now_ns()) {
    beat_end_ns_ = int64_t{intervals_[0]} * 1'000'000;
    high_end_ns_ = beat_end_ns_ / 3;
  }

  uint8_t read_status() override {
    const int64_t t = clock_.now_ns() - origin_ns_;
    clock_.advance_ns(SimulatedSensor::kReadStep_ns);
    const int64_t pulse_t = faults_.pulse_stops_at_ns >= 0 ? std::min(t, faults_.pulse_stops_at_ns) : t;
    while (pulse_t >= beat_end_ns_) {
      beat_ = (beat_ + 1) % intervals_.size();
      const int64_t start = beat_end_ns_;
      const int64_t interval = int64_t{intervals_[beat_]} * 1'000'000;
      high_end_ns_ = start + interval / 3;
      beat_end_ns_ = start + interval;
    }
    const int64_t clock_t = faults_.clock_stops_at_ns >= 0 ? std::min(t, faults_.clock_stops_at_ns) : t;
    constexpr int64_t half = SimulatedSensor::kClockPeriod_ns / 2;
    const bool clock_high = (clock_t / half) % 2 == 0;
    return static_cast<uint8_t>((pulse_t < high_end_ns_ ? sensor::kPulseBit : 0) |
                                (clock_high ? sensor::kClockBit : 0));
  }
  std::string describe() const override { return "plain model"; }
  // The same sensor, so the same words on the screen.
  std::string screen_name() const override { return "имитатора датчика"; }

 private:
  std::vector<uint16_t> intervals_;
  platform::VirtualClock& clock_;
  SensorFaults faults_;
  int64_t origin_ns_;
  size_t beat_ = 0;
  int64_t high_end_ns_ = 0;
  int64_t beat_end_ns_ = 0;
};

std::vector<std::string> real_series() {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(BEAT_RR_DIR)) {
    if (entry.path().extension() == ".rr") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

int64_t length_ns(const std::vector<uint16_t>& series) {
  int64_t sum = 0;
  for (const uint16_t ms : series) sum += ms;
  return sum * 1'000'000;
}

// Reads both the sensor and the model from `from_ns` of their time to
// `to_ns`: in bursts of single reads and of reads taken in bulk, with jumps
// of virtual time between the bursts, so that a whole long series is
// crossed while every edge kind is met many times. Both must give the same
// level at every read and stand at the same time after it.
void expect_same_reads(const std::vector<uint16_t>& series, SensorFaults faults, int64_t to_ns,
                       int64_t dense_until_ns, const std::string& what) {
  platform::VirtualClock new_clock, plain_clock;
  SimulatedSensor sensor(series, what, new_clock, faults);
  PlainModel plain(series, plain_clock, faults);
  std::mt19937 random(1234);
  uint8_t last = 0;
  int64_t reads = 0;
  // Plain comparisons, and an assertion only on a difference, keep the
  // tens of millions of reads quick.
  const auto differ = [&](uint8_t got, uint8_t expected, const char* kind) {
    if (got == expected && new_clock.now_ns() == plain_clock.now_ns()) return false;
    ADD_FAILURE() << what << ": " << kind << " read " << reads << " gave " << int{got} << " for "
                  << int{expected} << ", time " << new_clock.now_ns() << " ns for " << plain_clock.now_ns();
    return true;
  };
  while (new_clock.now_ns() < to_ns) {
    const bool dense = new_clock.now_ns() < dense_until_ns;
    for (int n = 0; n < 100 || (dense && new_clock.now_ns() < dense_until_ns); ++n) {
      const unsigned choice = random();
      if (choice % 3 != 0 || reads == 0) {
        ++reads;
        last = sensor.read();
        if (differ(last, plain.read_status(), "single")) return;
      } else {
        // The reads taken in bulk repeat the last one.
        const unsigned taken = sensor.skip_held(1 + (choice >> 8) % 64);
        uint8_t expected = last;
        for (unsigned k = 0; k < taken && expected == last; ++k, ++reads) expected = plain.read_status();
        if (differ(last, expected, "bulk")) return;
      }
    }
    const int64_t jump = static_cast<int64_t>(random() % 60'000'000);
    new_clock.advance_ns(jump);
    plain_clock.advance_ns(jump);
  }
}

TEST(SimulatedSensorReads, AreThoseOfThePlainModelOverWholeRealSeries) {
  for (const std::string& path : real_series()) {
    const std::vector<uint16_t> series = sensor::read_rr_file(path);
    // Every read for the first second, then across the whole series and
    // into its repetition.
    expect_same_reads(series, {}, length_ns(series) + 5'000'000'000, 1'000'000'000,
                      fs::path(path).filename().string());
  }
}

TEST(SimulatedSensorReads, AreThoseOfThePlainModelWhenALineStops) {
  const std::vector<uint16_t>& series = sensor::builtin_rr_series();
  struct Case {
    const char* what;
    SensorFaults faults;
  };
  const Case cases[] = {
      {"clock stops", {40'000'000'123, -1}},
      {"pulse stops", {-1, 70'000'000'077}},
      {"pulse stops high", {-1, 100'000}},
      {"both stop at once", {20'000'244'250, 20'000'244'250}},
  };
  for (const Case& c : cases) {
    expect_same_reads(series, c.faults, 120'000'000'000, 0, c.what);
  }
}

// A recording made on a PC of its own, with `make` plugging the source in.
struct Recorded {
  recorder::RecordingResult result;
  recorder::Acquisition acq;
  int64_t end_ns = 0;
};

template <class MakeSource>
Recorded record(MakeSource make) {
  platform::KeyQueue keys;
  platform::VirtualClock clock;
  const std::unique_ptr<platform::StatusSource> source = make(clock);
  platform::Pc pc(testing_support::test_fonts(), keys, clock, *source);
  Recorded r;
  r.result = recorder::record_beats(pc, r.acq);
  r.end_ns = clock.now_ns();
  return r;
}

// One recording of a real series, with a fault or none; each is a test of
// its own, so that the sanitizer build runs them side by side (the plain
// model's hundred million reads take a while there).
struct RecordingCase {
  const char* name;
  const char* file;
  SensorFaults faults;
};

class SameRecording : public testing::TestWithParam<RecordingCase> {};

TEST_P(SameRecording, AsThePlainModel) {
  const RecordingCase& c = GetParam();
  const std::vector<uint16_t> series = sensor::read_rr_file(std::string(BEAT_RR_DIR) + "/" + c.file);
  const Recorded fast = record([&](platform::VirtualClock& clock) {
    return std::make_unique<SimulatedSensor>(series, c.file, clock, c.faults);
  });
  const Recorded plain = record(
      [&](platform::VirtualClock& clock) { return std::make_unique<PlainModel>(series, clock, c.faults); });
  EXPECT_EQ(end_of(fast.result), end_of(plain.result));
  EXPECT_EQ(screen_of(fast.result), screen_of(plain.result));
  EXPECT_EQ(fast.end_ns, plain.end_ns);
  EXPECT_EQ(fast.acq.high_counts, plain.acq.high_counts);
  EXPECT_EQ(fast.acq.low_counts, plain.acq.low_counts);
  EXPECT_EQ(fast.acq.beats_timed, plain.acq.beats_timed);
  EXPECT_EQ(fast.acq.high_count, plain.acq.high_count);
  EXPECT_EQ(fast.acq.low_count, plain.acq.low_count);
}

INSTANTIATE_TEST_SUITE_P(
    SimulatedSensorReads, SameRecording,
    testing::Values(RecordingCase{"normal", "nsrdb-16265-seg171-normal.rr", {}},
                    RecordingCase{"pvc_noise", "mitdb-105-pvc-noise.rr", {}},
                    // Ends as a silent sensor.
                    RecordingCase{"pulse_stops", "nsrdb-19140-seg086-fast.rr", {-1, 30'000'000'000}}),
    [](const testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

}  // namespace
