#pragma once
// The beats of a sensor that the web page reads through the browser (a
// chest strap over Web Bluetooth, a pulse kit over Web Serial). The page's
// handlers hand each beat over between two turns of the flow, which runs on
// the page's only thread; the feed keeps them for the recording, and plays
// them on a pulse line for the readiness screen, as the native sensors that
// time their beats do (see PulseLine).

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "sensor/beat_source.h"
#include "sensor/serial/pulse_line.h"

namespace sensor::web {

// The wall clock of the page, in ns: the beats' sensor keeps real time.
int64_t wall_ns();

class BeatFeed {
 public:
  // A beat's interval in whole ms, from the page's handler.
  void push(int rr_ms);
  // No more beats will come (the sensor is gone); `screen` says why, in
  // Russian for the screen, and `text` in English for the log. The
  // first end counts.
  void end(std::string screen, std::string text);

  // The recording takes the beats that come from now on.
  void start();
  // The next beat, or the end, or nothing yet.
  std::optional<BeatWait> take();
  // The end, once the sensor has gone for good; nothing while it may send.
  std::optional<BeatWait> gone() const;
  // How long no beat has come since the last one taken (or the start).
  int64_t silent_ns() const { return wall_ns() - last_taken_ns_; }

  // The pulse line of the readiness screen, now.
  bool pulse_high();

 private:
  std::deque<int> beats_;  // intervals not yet taken by the recording
  PulseLine pulse_;
  int64_t last_taken_ns_ = wall_ns();
  bool ended_ = false;
  base::Error why_;  // why it ended
};

}  // namespace sensor::web
