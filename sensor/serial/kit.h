#pragma once
// A pulse-sensor kit on a USB serial port: an Arduino-type board that
// times each beat itself and sends its interval as a line of text (see
// kit_lines.h), read through termios at 8N1 in raw mode.
//
// Opening the port resets most boards, which then greet, print their
// start-up noise or a line cut in half: what arrives in the first 2 s after
// opening is dropped. The beats are read on the recorder's own thread, in
// the port reads of the readiness screen and in the recording's waits for
// the next beat, so no thread of its own is needed: a board's lines wait in
// the port until they are read.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>

#include "sensor/sensor.h"
#include "sensor/serial/kit_lines.h"
#include "sensor/serial/pulse_line.h"

namespace sensor::serial {

inline constexpr const char* kDefaultDevice = "/dev/ttyACM0";
// What arrives in this long after opening is dropped.
inline constexpr int64_t kSettle_ns = 2'000'000'000;
// No beat for this long ends the recording, as a silent pulse line does.
inline constexpr int64_t kSilence_ns = 5'000'000'000;

class Kit final : public Sensor, private platform::StatusSource, private BeatSource {
 public:
  // Opens `device` at `baud`. Throws platform::PortError with a message that
  // says what to do: no such device, no permission, no serial port, a
  // speed the port refuses.
  Kit(std::string device, int baud);
  ~Kit() override;
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  platform::StatusSource& lines() override { return *this; }
  BeatSource* beats() override { return this; }
  std::vector<std::string> after_recording() const override;
  std::string what_to_check() const override;

 private:
  uint8_t read_status() override;
  std::string describe() const override;
  void start_beats() override;
  BeatWait next_beat(int timeout_ms) override;
  // An end before the recording is an unplugged port, which no kit comes
  // back from.
  std::optional<BeatWait> gone() const override {
    if (!ended_) return std::nullopt;
    return BeatWait{BeatWait::Kind::ended, 0, end_why_};
  }

  // Reads what the port holds, after waiting up to `timeout_ms` for it.
  void take(int timeout_ms);
  void take_beat(long interval_ms);
  void end(std::string screen, std::string text);
  // The port went away; `why` says how, for the log.
  void unplugged(const std::string& why);
  static int64_t now_ns();
  BeatWait silent() const;

  std::string device_;
  int baud_;
  int fd_ = -1;
  termios saved_{};
  int64_t opened_ns_ = 0;
  int64_t last_take_ns_ = 0;

  KitLineReader reader_;
  PulseLine pulse_;
  bool started_ = false;
  std::deque<int> beats_;     // intervals not yet taken by the recording
  int64_t last_beat_ns_ = 0;  // when the recording last took a beat or began
  bool ended_ = false;
  base::Error end_why_;
};

}  // namespace sensor::serial
