#pragma once
// A source that times the beats itself and hands over each beat's interval,
// as a Bluetooth heart-rate strap does. The recording takes the intervals
// as they come instead of timing a pulse line, so that the source's own
// timing reaches the record untouched, whatever the machine's load.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

namespace sensor {

struct BeatWait {
  enum class Kind {
    beat,     // rr_ms holds the next beat's interval
    waiting,  // nothing yet within the time given
    ended,    // no more beats will come; `why` says why
  };
  Kind kind = Kind::waiting;
  int rr_ms = 0;
  // For an end: what happened, for the operator, one line: `why.screen` in
  // Russian (UTF-8) for the screen and `why.text` in English for standard
  // error.
  base::Error why;

  // The end of the beats, told in both.
  static BeatWait ended(std::string screen, std::string text) {
    return {Kind::ended, 0, base::Error::on_screen(std::move(screen), std::move(text))};
  }
};

class BeatSource {
 public:
  // The shortest interval a source hands over, in the whole ms it is saved
  // as; a shorter one is a fault of the sensor, as no heart beats that fast.
  // It is the bound of the simulated sensor's files, so that a record holds
  // only intervals that a recording from any source can hold.
  static constexpr int kShortestInterval_ms = 3;
  // The longest, the most that the record's 16-bit numbers hold.
  static constexpr int kLongestInterval_ms = 32767;

  virtual ~BeatSource() = default;
  // Drops the beats that came so far: the recording takes the beats that
  // come from this moment on.
  virtual void start_beats() = 0;
  // Waits up to `timeout_ms` for the next beat. A source that stays silent
  // too long, loses its sensor or can never give intervals ends.
  virtual BeatWait next_beat(int timeout_ms) = 0;
  // The end of a source whose sensor has gone for good (a strap that
  // disconnected), as next_beat would give it; nothing while it may still
  // send. The readiness screen asks, so that the operator learns of it at
  // once instead of watching a pulse that will not come back.
  virtual std::optional<BeatWait> gone() const { return std::nullopt; }
  // `hook` is told when the sensor starts (lost true) or stops (false)
  // reporting that it has no skin contact, so that the operator can be
  // told. A contact that comes and goes must not flood the operator: the
  // first change is told at once, later ones at most once per
  // kContactReport_ms, with `changes` the number of changes since the hook
  // was last told (the contact may be as it was then). It is called on the
  // thread that reads the source (the port read of the readiness screen,
  // next_beat), never on one of the source's own.
  static constexpr int kContactReport_ms = 5000;
  virtual void on_contact_change(std::function<void(bool lost, uint64_t changes)> hook) { (void)hook; }
};

}  // namespace sensor
