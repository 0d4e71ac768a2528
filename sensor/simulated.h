#pragma once
// A pulse sensor in software: it plays a series of RR intervals on the
// pulse line (kPulseBit) against its own 0.977 ms reference clock
// (kClockBit), so that the recorder can run on a machine without the lab's
// hardware.
//
// Each beat is a high phase of one third of its interval followed by the
// low phase; the clock is high for the first half of each period and low for
// the second. Both are pure functions of the sensor's own time, measured from
// the moment the sensor is made: the first beat's high phase starts then.
// A series shorter than the run starts over from its first interval.
//
// Time comes from the Clock, which the sensor tells of every read: a
// virtual clock moves on by one read step per read (nothing else moves it
// while the recording polls), so the recording sees the same levels at the
// same reads on every run. Between two edges of the lines a read in virtual
// time is answered without working anything out (StatusSource::hold), so
// that a recording of 100 s, 100 million reads, takes a fraction of a second.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/ports/port.h"

namespace sensor {

// Faults a real sensor can have, for testing the recorder's reaction to
// them: from the given time on (ns of the sensor's own time, counted from
// its start) a line keeps the level it had then. Negative: never.
struct SensorFaults {
  int64_t clock_stops_at_ns = -1;
  int64_t pulse_stops_at_ns = -1;
};

class SimulatedSensor final : public platform::StatusSource {
 public:
  static constexpr int64_t kClockPeriod_ns = 977'000;  // an even number: both halves are equal
  // Virtual time that one read of the simulated port takes.
  static constexpr int64_t kReadStep_ns = platform::VirtualClock::kPortRead_ns;
  // The shortest interval that a recording can time from this sensor, 3 ms.
  // The recording looks at the pulse line once per period of the reference
  // clock, so a phase shorter than a period can begin and end between two
  // looks and go unseen, and the beats then come out as whatever the looks
  // happen to catch; the shorter phase of a beat is its high third.
  static constexpr int kShortestInterval_ms = static_cast<int>(3 * kClockPeriod_ns / 1'000'000) + 1;
  // The longest, 7500 ms. The recording takes a pulse line that keeps its
  // level for more than 5 s for a sensor that has fallen silent, and the
  // longer phase of a beat is its low two thirds.
  static constexpr int64_t kLongestPhase_ns = 5'000'000'000;
  static constexpr int kLongestInterval_ms = static_cast<int>(kLongestPhase_ns * 3 / 2 / 1'000'000);

  // `intervals_ms` must not be empty; each is 1..65535 ms, and only
  // those from kShortestInterval_ms to kLongestInterval_ms can be timed. `name` says where
  // the series came from, for describe().
  SimulatedSensor(std::vector<uint16_t> intervals_ms, std::string name, platform::Clock& clock,
                  SensorFaults faults = {});

  uint8_t read_status() override;
  std::string describe() const override;
  std::string screen_name() const override { return "имитатора датчика"; }

  const std::vector<uint16_t>& intervals_ms() const { return intervals_; }

 private:
  std::vector<uint16_t> intervals_;
  std::string name_;
  platform::Clock& clock_;
  SensorFaults faults_;
  int64_t origin_ns_ = 0;
  // The beat that the pulse line plays now; time only goes forward, so the
  // sensor walks the series instead of searching it.
  size_t beat_ = 0;
  int64_t beat_start_ns_ = 0;
  int64_t high_end_ns_ = 0;
  int64_t beat_end_ns_ = 0;
  bool clock_high_ = true;
  int64_t next_edge_ns_ = kClockPeriod_ns / 2;
};

// The series the simulated sensor plays when no file is given: a real
// healthy subject's resting rhythm (nsrdb record 16265, 336 intervals, mean
// 891 ms), kept in the program so that it needs no data files.
const std::vector<uint16_t>& builtin_rr_series();
inline constexpr const char* kBuiltinSeriesName = "nsrdb-16265-seg171-normal";

}  // namespace sensor
