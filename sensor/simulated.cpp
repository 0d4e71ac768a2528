// The simulated pulse sensor and the series it plays when given none.

#include "sensor/simulated.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/pc/clock.h"
#include "sensor/wiring.h"

namespace sensor {

using platform::Clock;

SimulatedSensor::SimulatedSensor(std::vector<uint16_t> intervals_ms, std::string name, Clock& clock,
                                 SensorFaults faults)
    : intervals_(std::move(intervals_ms)), name_(std::move(name)), clock_(clock), faults_(faults) {
  if (intervals_.empty()) throw std::invalid_argument("simulated sensor: no intervals to play");
  if (std::find(intervals_.begin(), intervals_.end(), 0) != intervals_.end()) {
    throw std::invalid_argument("simulated sensor: an interval of 0 ms");
  }
  origin_ns_ = clock_.now_ns();
  const int64_t first_ns = int64_t{intervals_[0]} * 1'000'000;
  high_end_ns_ = first_ns / 3;
  beat_end_ns_ = first_ns;
}

uint8_t SimulatedSensor::read_status() {
  const int64_t t = std::max<int64_t>(clock_.now_ns() - origin_ns_, 0);
  clock_.port_read();

  const int64_t pulse_t = faults_.pulse_stops_at_ns >= 0 ? std::min(t, faults_.pulse_stops_at_ns) : t;
  while (pulse_t >= beat_end_ns_) {
    beat_ = (beat_ + 1) % intervals_.size();
    beat_start_ns_ = beat_end_ns_;
    const int64_t interval_ns = int64_t{intervals_[beat_]} * 1'000'000;
    high_end_ns_ = beat_start_ns_ + interval_ns / 3;
    beat_end_ns_ = beat_start_ns_ + interval_ns;
  }
  const bool pulse = pulse_t < high_end_ns_;

  // The clock walks from edge to edge like the pulse line, which costs a
  // comparison per read instead of a division.
  const int64_t clock_t = faults_.clock_stops_at_ns >= 0 ? std::min(t, faults_.clock_stops_at_ns) : t;
  while (clock_t >= next_edge_ns_) {
    clock_high_ = !clock_high_;
    next_edge_ns_ += kClockPeriod_ns / 2;
  }
  const bool clock = clock_high_;
  const auto status = static_cast<uint8_t>((pulse ? kPulseBit : 0) | (clock ? kClockBit : 0));

  // In virtual time nothing changes until the next edge of either line, so
  // the reads until then are answered from the status just worked out
  // (StatusSource::hold). A line stopped by a fault has no more edges once
  // its stop has come.
  if (int64_t* const read_time = clock_.port_read_time_ns(); read_time != nullptr) {
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    const int64_t pulse_edge = pulse ? high_end_ns_ : beat_end_ns_;
    const int64_t clock_edge = next_edge_ns_;
    const int64_t next_pulse =
        faults_.pulse_stops_at_ns >= 0 && pulse_edge > faults_.pulse_stops_at_ns ? kNever : pulse_edge;
    const int64_t next_clock =
        faults_.clock_stops_at_ns >= 0 && clock_edge > faults_.clock_stops_at_ns ? kNever : clock_edge;
    const int64_t next = std::min(next_pulse, next_clock);
    const int64_t until = next > kNever - origin_ns_ ? kNever : origin_ns_ + next;
    hold(read_time, kReadStep_ns, until, status);
  }
  return status;
}

std::string SimulatedSensor::describe() const {
  const size_t n = intervals_.size();
  return "simulated sensor playing " + name_ + " (" + std::to_string(n) +
         (n == 1 ? " interval)" : " intervals)");
}

const std::vector<uint16_t>& builtin_rr_series() {
  // data/rr/nsrdb-16265-seg171-normal.rr, copied here value for value; a
  // test checks that the two agree.
  // Twelve values a row; clang-format would pack and realign them.
  // clang-format off
  static const std::vector<uint16_t> series = {
      953, 984, 953, 914, 898, 898, 977, 1031, 914, 898, 906, 891,
      930, 883, 891, 930, 867, 828, 812, 852, 914, 914, 969, 922,
      938, 977, 945, 930, 883, 891, 984, 977, 930, 922, 961, 961,
      938, 992, 1022, 977, 938, 969, 1022, 1000, 992, 992, 969, 969,
      1000, 969, 945, 969, 953, 961, 953, 898, 906, 945, 906, 898,
      906, 906, 883, 898, 961, 906, 922, 953, 938, 898, 938, 977,
      977, 977, 945, 852, 805, 781, 789, 750, 891, 938, 914, 867,
      867, 898, 945, 883, 875, 891, 898, 859, 852, 883, 867, 891,
      906, 953, 938, 1031, 1031, 1031, 1008, 930, 867, 875, 906, 906,
      867, 844, 859, 930, 977, 992, 984, 984, 898, 859, 859, 883,
      938, 969, 914, 898, 898, 953, 945, 891, 844, 852, 883, 898,
      914, 844, 859, 898, 953, 984, 953, 820, 789, 758, 766, 812,
      859, 914, 938, 945, 922, 898, 859, 891, 891, 859, 844, 859,
      867, 969, 992, 922, 883, 891, 953, 961, 867, 852, 883, 930,
      961, 922, 938, 953, 977, 977, 859, 805, 789, 742, 727, 750,
      805, 812, 828, 875, 945, 1016, 945, 891, 906, 961, 938, 969,
      914, 859, 852, 867, 938, 914, 906, 922, 891, 859, 867, 938,
      953, 961, 945, 938, 906, 852, 820, 836, 852, 898, 906, 906,
      852, 852, 859, 844, 781, 734, 742, 805, 820, 875, 844, 805,
      797, 789, 820, 867, 867, 922, 930, 992, 961, 914, 930, 938,
      977, 938, 914, 953, 945, 875, 805, 828, 859, 906, 875, 836,
      859, 875, 875, 852, 859, 844, 875, 867, 875, 875, 820, 797,
      789, 852, 867, 836, 852, 891, 875, 914, 883, 828, 797, 828,
      859, 828, 820, 844, 914, 953, 953, 906, 891, 859, 781, 797,
      797, 820, 875, 883, 859, 781, 789, 797, 883, 859, 836, 820,
      852, 867, 852, 828, 883, 914, 875, 852, 805, 789, 742, 734,
      719, 828, 930, 906, 875, 844, 852, 891, 891, 836, 844, 828,
      883, 922, 891, 906, 906, 867, 852, 820, 844, 891, 883, 867,
  };
  // clang-format on
  return series;
}

}  // namespace sensor
