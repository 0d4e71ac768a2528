// The beats of a heart-rate strap's measurements (see strap_beats.h).

#include "sensor/ble/strap_beats.h"

#include <utility>

#include "sensor/ble/heart_rate.h"

namespace sensor::ble {

// Turns each notification into queued beats and pulses, and answers the reader with a beat, a
// plain wait or an end. It takes no lock itself; Strap calls it under its mutex once its thread
// runs. Beats still queued are handed out before an end is reported.
base::Error strap_disconnected() {
  return base::Error::on_screen("Пульсометр отключился",
                                "the strap disconnected (out of reach, or its battery is flat)");
}

void StrapBeats::take_value(std::span<const uint8_t> value) {
  const auto m = parse_heart_rate(value);
  if (!m) {
    ++malformed_;
    return;
  }
  if (const bool lost = m->contact == SkinContact::lost; lost != contact_lost_) {
    contact_lost_ = lost;
    ++contact_changes_;
  }
  if (m->rr_1024.empty()) {
    ++without_rr_;
    return;
  }
  ever_rr_ = true;
  for (const uint16_t rr : m->rr_1024) {
    // 1024 units give 1000 ms; sent with 60 bpm, that beat counts as following the rate.
    const int ms = rr_to_ms(rr);
    if (ms < BeatSource::kShortestInterval_ms) {
      ++too_short_;
      continue;
    }
    beats_.push_back({ms, rr_follows_heart_rate(ms, m->heart_rate_bpm)});
    pulse_.add(ms);
  }
}

void StrapBeats::end(base::Error why) {
  // The first reason stands; later ones are dropped.
  if (ended_) return;
  ended_ = true;
  end_why_ = std::move(why);
}

void StrapBeats::start(int64_t now_ns) {
  // The end, the contact state and what is known of RR intervals survive a start, so a strap
  // already gone still ends the recording.
  beats_.clear();
  malformed_ = 0;
  too_short_ = 0;
  taken_ = 0;
  taken_following_rate_ = 0;
  last_taken_ns_ = now_ns;
}

std::optional<BeatWait> StrapBeats::take(int64_t now_ns) {
  if (beats_.empty()) return gone();
  BeatWait wait;
  wait.kind = BeatWait::Kind::beat;
  wait.rr_ms = beats_.front().rr_ms;
  ++taken_;
  if (beats_.front().follows_rate) ++taken_following_rate_;
  beats_.pop_front();
  last_taken_ns_ = now_ns;
  return wait;
}

BeatWait StrapBeats::next(int64_t now_ns) {
  if (auto ready = take(now_ns)) return *ready;
  // A default BeatWait tells the caller to keep waiting.
  if (now_ns - last_taken_ns_ <= kStrapSilence_ns) return BeatWait{};
  if (!ever_rr_ && without_rr_ > 0) {
    return BeatWait::ended(
        "Пульсометр передаёт частоту пульса, но не интервалы RR: для записи нужен пульсометр, "
        "передающий интервалы RR",
        "the strap sends its heart rate but no RR intervals; recording needs a strap that sends "
        "RR intervals");
  }
  return BeatWait::ended("Пульсометр молчит: нет интервалов RR в течение 5 с",
                         "the strap is silent: no RR interval for 5 s");
}

std::optional<BeatWait> StrapBeats::gone() const {
  if (!ended_) return std::nullopt;
  return BeatWait{BeatWait::Kind::ended, 0, end_why_};
}

std::optional<StrapBeats::ContactNews> StrapBeats::contact_news(int64_t now_ns) {
  const uint64_t changes = contact_changes_ - contact_told_;
  if (changes == 0) return std::nullopt;
  const int64_t every_ns = int64_t{BeatSource::kContactReport_ms} * 1'000'000;
  // The first news goes out at once, later news only after the interval. Contact lost and regained
  // in between is told as 2 changes with `lost` false.
  if (contact_told_ns_ && now_ns - *contact_told_ns_ < every_ns) return std::nullopt;
  contact_told_ = contact_changes_;
  contact_told_ns_ = now_ns;
  return ContactNews{contact_lost_, changes};
}

}  // namespace sensor::ble
