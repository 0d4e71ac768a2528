#pragma once
// The pulse line that the readiness screen shows for a sensor that times
// the beats itself: each beat high for the first third of its interval and
// low for the rest, one after the other as they came. The line lags the
// sensor by at most two beats; after a pause the next beat starts as it
// comes. Pure: the caller says what time it is.

#include <cstdint>
#include <deque>

namespace sensor {

class PulseLine {
 public:
  // A beat of `interval_ms` has come. One that no record could hold is not
  // played.
  void add(long interval_ms);
  // Whether the line is high at `now_ns`, on a steady time in ns.
  bool high(int64_t now_ns);

 private:
  std::deque<int> to_play_;
  int64_t high_end_ns_ = 0;
  int64_t end_ns_ = 0;
};

}  // namespace sensor
