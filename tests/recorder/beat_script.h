#pragma once
// A sensor with exact levels for the recording's tests. Its reference clock
// has a period of 2 * reads_per_half reads (high first), and its pulse line
// changes only at falling edges of that clock, after the number of periods
// each phase is given. The counting rule then yields exactly one more than
// the periods given: high_counts = high + 1, low_counts = low + 1.
//
// Each read also moves the test PC's virtual time on, so that the watch for
// a silent sensor sees time pass, and may push a key into the keyboard at a
// chosen read to model a key pressed at that moment.

#include <cstdint>
#include <map>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/ports/port.h"
#include "sensor/wiring.h"

namespace recorder_testing {

struct BeatPeriods {
  int high = 0;
  int low = 0;
};

class BeatScript final : public platform::StatusSource {
 public:
  // `lead_in`: clock periods of a low pulse line before beat 1 (0: the line
  // is already high when the recording starts). After the last beat the
  // line goes high and stays so.
  explicit BeatScript(std::vector<BeatPeriods> beats, int lead_in = 2, int reads_per_half = 8,
                      int64_t ns_per_read = 1000)
      : half_(reads_per_half), ns_per_read_(ns_per_read) {
    int64_t edge = 0;
    if (lead_in > 0) {
      segments_.push_back({edge, false});
      edge += lead_in;
    }
    for (const BeatPeriods& beat : beats) {
      high_start_.push_back(edge);
      segments_.push_back({edge, true});
      edge += beat.high;
      low_start_.push_back(edge);
      segments_.push_back({edge, false});
      edge += beat.low;
    }
    segments_.push_back({edge, true});
  }

  // The parts of the test PC that the sensor drives.
  void attach(platform::VirtualClock& clock, platform::KeyQueue& keys) {
    clock_ = &clock;
    keys_ = &keys;
  }
  // From read `read` on, the clock keeps the level it has there.
  void stop_clock_at(uint64_t read) { clock_stops_ = read; }
  // Read `read` takes `ns` of virtual time more, as when the program is
  // descheduled in the middle of a poll.
  void stall_at(uint64_t read, int64_t ns) { stalls_[read] = ns; }
  // Pushes `key` into the keyboard just before read `read` is answered.
  void key_at(uint64_t read, uint8_t key) { keys_at_[read] = key; }
  // Closes the window (or, headless, stands for a signal) just before read
  // `read` is answered.
  void close_at(uint64_t read) { close_at_ = read; }

  // The read at which falling edge `edge` (counted from the start) is seen.
  uint64_t read_of_edge(int64_t edge) const {
    return static_cast<uint64_t>(half_ + (edge - 1) * 2 * half_);
  }
  // A read in the middle of beat `beat`'s (1-based) high or low phase.
  uint64_t read_in_high(int beat, int periods_in) const {
    return read_of_edge(high_start_.at(beat - 1) + periods_in);
  }
  uint64_t read_in_low(int beat, int periods_in) const {
    return read_of_edge(low_start_.at(beat - 1) + periods_in);
  }

  uint8_t read_status() override {
    const uint64_t read = reads_++;
    if (clock_ != nullptr) {
      clock_->advance_ns(ns_per_read_);
      if (auto it = stalls_.find(read); it != stalls_.end()) clock_->advance_ns(it->second);
    }
    if (auto it = keys_at_.find(read); it != keys_at_.end() && keys_ != nullptr) keys_->push(it->second);
    if (read == close_at_ && keys_ != nullptr) keys_->close_window();

    const uint64_t clock_read = read < clock_stops_ ? read : clock_stops_;
    const bool clock = clock_read % (2 * half_) < static_cast<uint64_t>(half_);
    // Falling edges seen so far: the first at read half_, then every period.
    const int64_t edges =
        read < static_cast<uint64_t>(half_) ? 0 : static_cast<int64_t>((read - half_) / (2 * half_)) + 1;
    while (segment_ + 1 < segments_.size() && segments_[segment_ + 1].from_edge <= edges) ++segment_;
    const bool pulse = segments_[segment_].high;
    return static_cast<uint8_t>((pulse ? sensor::kPulseBit : 0) | (clock ? sensor::kClockBit : 0));
  }
  std::string describe() const override { return "beat script"; }
  uint64_t reads() const { return reads_; }

 private:
  struct Segment {
    int64_t from_edge;
    bool high;
  };
  int half_;
  int64_t ns_per_read_;
  std::vector<Segment> segments_;
  std::vector<int64_t> high_start_;
  std::vector<int64_t> low_start_;
  size_t segment_ = 0;
  uint64_t reads_ = 0;
  uint64_t clock_stops_ = UINT64_MAX;
  uint64_t close_at_ = UINT64_MAX;
  std::map<uint64_t, uint8_t> keys_at_;
  std::map<uint64_t, int64_t> stalls_;
  platform::VirtualClock* clock_ = nullptr;
  platform::KeyQueue* keys_ = nullptr;
};

}  // namespace recorder_testing
