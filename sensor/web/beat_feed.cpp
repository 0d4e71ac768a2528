// The beats that the page hands over, kept for the recording and played on
// the readiness screen's pulse line (see beat_feed.h).

#include "sensor/web/beat_feed.h"

#include <chrono>
#include <utility>

#include "platform/pc/host_turn.h"

namespace sensor::web {

namespace {
// The readiness screen's pulse lags the sensor by at most this many beats.
constexpr size_t kMaxPlayLag = 2;
// A pause longer than this starts the next beat on the line afresh.
constexpr int64_t kPlayPause_ns = 1'000'000'000;
// The page handles the sensor's data, and shows the screen, at least this
// often while the readiness screen polls the pulse line.
constexpr int64_t kTurnEvery_ns = 30'000'000;
}  // namespace

int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void BeatFeed::push(int rr_ms) {
  beats_.push_back(rr_ms);
  to_play_.push_back(rr_ms);
  while (to_play_.size() > kMaxPlayLag) to_play_.pop_front();
}

void BeatFeed::end(std::string problem, std::string problem_en) {
  if (ended_) return;
  ended_ = true;
  problem_ = std::move(problem);
  problem_en_ = std::move(problem_en);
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
  BeatWait wait;
  wait.kind = BeatWait::Kind::ended;
  wait.problem = problem_;
  wait.problem_en = problem_en_;
  return wait;
}

bool BeatFeed::pulse_high() {
  const int64_t now = wall_ns();
  if (now >= play_end_ns_ && !to_play_.empty()) {
    // The next beat follows the one before without a gap while the sensor
    // keeps up; after a pause it starts now.
    const int64_t start = now - play_end_ns_ > kPlayPause_ns ? now : play_end_ns_;
    const int64_t rr_ns = int64_t{to_play_.front()} * 1'000'000;
    to_play_.pop_front();
    play_high_end_ns_ = start + rr_ns / 3;
    play_end_ns_ = start + rr_ns;
  }
  return now < play_high_end_ns_ && now < play_end_ns_;
}

void BeatFeed::give_the_page_a_turn_now_and_then() {
  const int64_t now = wall_ns();
  if (now - last_turn_ns_ < kTurnEvery_ns) return;
  platform::host_turn(0);
  last_turn_ns_ = wall_ns();
}

}  // namespace sensor::web
