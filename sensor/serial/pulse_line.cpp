#include "sensor/serial/pulse_line.h"

#include "sensor/beat_source.h"

namespace sensor {

namespace {
constexpr size_t kMaxLag = 2;
}  // namespace

void PulseLine::add(long interval_ms) {
  if (interval_ms < BeatSource::kShortestInterval_ms || interval_ms > BeatSource::kLongestInterval_ms) return;
  to_play_.push_back(static_cast<int>(interval_ms));
  while (to_play_.size() > kMaxLag) to_play_.pop_front();
}

bool PulseLine::high(int64_t now_ns) {
  if (now_ns >= end_ns_ && !to_play_.empty()) {
    // The next beat follows the one before without a gap while the sensor
    // keeps up; after a pause it starts now.
    const int64_t start = now_ns - end_ns_ > 1'000'000'000 ? now_ns : end_ns_;
    const int64_t interval_ns = int64_t{to_play_.front()} * 1'000'000;
    to_play_.pop_front();
    high_end_ns_ = start + interval_ns / 3;
    end_ns_ = start + interval_ns;
  }
  return now_ns < high_end_ns_ && now_ns < end_ns_;
}

}  // namespace sensor
