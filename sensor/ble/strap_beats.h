#pragma once
// What a heart-rate strap's measurements mean for the recording, the same
// on the lab's PCs and in the web page: the strap's own RR intervals,
// rounded to whole ms, with damaged measurements and impossible intervals
// counted and left out; the changes of skin contact, told to the operator
// at most every kContactReport_ms; and the ends (the strap gone, or silent
// too long, or sending its heart rate without intervals) with their texts.
//
// It is plain logic: no thread, no bus, no clock of its own. The caller
// hands it each measurement's bytes and says what time it is, on a steady
// clock in ns; the native strap holds its mutex around each call, since
// its reader thread and the recording's thread both reach it.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "base/result.h"
#include "sensor/beat_source.h"
#include "sensor/serial/pulse_line.h"

namespace sensor::ble {

// No interval for this long ends the recording, as a silent pulse line does.
constexpr int64_t kStrapSilence_ns = 5'000'000'000;

// The end of a strap that went out of reach or whose battery is flat.
base::Error strap_disconnected();

class StrapBeats {
 public:
  // A change of skin contact that is due to be told: whether the contact
  // is lost now, and how many changes there were since the last telling.
  struct ContactNews {
    bool lost;
    uint64_t changes;
  };

  // One Heart Rate Measurement as the strap sent it.
  void take_value(std::span<const uint8_t> value);
  // No more measurements will come; the first end counts.
  void end(base::Error why);
  // The silence that ends the recording counts from `now_ns`.
  void heard_at(int64_t now_ns) { last_taken_ns_ = now_ns; }
  // The recording takes the intervals that come from `now_ns` on, and the
  // counts below start again.
  void start(int64_t now_ns);

  // Whether next() has an interval or the end to give.
  bool ready() const { return !beats_.empty() || ended_; }
  // The next interval, else the end once there is one; nothing while the
  // strap may still send.
  std::optional<BeatWait> take(int64_t now_ns);
  // As take(), and else the end of a strap silent for kStrapSilence_ns,
  // and else a wait with nothing.
  BeatWait next(int64_t now_ns);
  // The end, once the strap has gone for good.
  std::optional<BeatWait> gone() const;

  // The changes of contact that are due to be told at `now_ns`: the first
  // change at once, then at most once every kContactReport_ms. Once given,
  // they count as told.
  std::optional<ContactNews> contact_news(int64_t now_ns);

  // The pulse line of the readiness screen, played from the intervals.
  bool pulse_high(int64_t now_ns) { return pulse_.high(now_ns); }

  // Since the start: measurements too short for their flags, intervals
  // that would be saved as less than kShortestInterval_ms, intervals taken,
  // and those of them within 1 ms of 60000 / the heart rate sent with them.
  uint64_t malformed() const { return malformed_; }
  uint64_t too_short() const { return too_short_; }
  uint64_t taken() const { return taken_; }
  uint64_t taken_following_rate() const { return taken_following_rate_; }

 private:
  // An interval not yet taken by the recording.
  struct Beat {
    int rr_ms;
    bool follows_rate;  // made up from the heart rate, as it seems
  };
  std::deque<Beat> beats_;
  PulseLine pulse_;
  int64_t last_taken_ns_ = 0;  // when the recording last took or began
  bool ended_ = false;
  base::Error end_why_;

  uint64_t malformed_ = 0;
  uint64_t too_short_ = 0;
  uint64_t taken_ = 0;
  uint64_t taken_following_rate_ = 0;
  bool ever_rr_ = false;     // some measurement carried an interval
  uint64_t without_rr_ = 0;  // measurements that carried none

  bool contact_lost_ = false;               // the last measurement reported none
  uint64_t contact_changes_ = 0;            // changes of contact_lost_ so far
  uint64_t contact_told_ = 0;               // of which the operator has been told
  std::optional<int64_t> contact_told_ns_;  // when last told
};

}  // namespace sensor::ble
