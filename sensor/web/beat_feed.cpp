// The beats that the page hands over, kept for the recording and played on
// the readiness screen's pulse line (see beat_feed.h).

#include "sensor/web/beat_feed.h"

#include <chrono>
#include <utility>

namespace sensor::web {

int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void BeatFeed::push(int rr_ms) {
  beats_.push_back(rr_ms);
  pulse_.add(rr_ms);
}

void BeatFeed::end(std::string screen, std::string text) {
  if (ended_) return;
  ended_ = true;
  why_ = base::Error::on_screen(std::move(screen), std::move(text));
}

void BeatFeed::start() {
  beats_.clear();
  last_taken_ns_ = wall_ns();
}

std::optional<BeatWait> BeatFeed::take() {
  if (beats_.empty()) return gone();
  BeatWait wait;
  wait.kind = BeatWait::Kind::beat;
  wait.rr_ms = beats_.front();
  beats_.pop_front();
  last_taken_ns_ = wall_ns();
  return wait;
}

std::optional<BeatWait> BeatFeed::gone() const {
  if (!ended_) return std::nullopt;
  return BeatWait{BeatWait::Kind::ended, 0, why_};
}

bool BeatFeed::pulse_high() { return pulse_.high(wall_ns()); }

}  // namespace sensor::web
