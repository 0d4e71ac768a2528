// The kit's beats, whatever reaches its port: the line reader's intervals
// become the recording's beats and the readiness screen's pulse, and each
// way the kit can fail during the recording ends it with its message. The
// page's build compiles this with its own way of reaching the port
// (web/kit_page.cpp) in place of termios (kit.cpp).

#include <chrono>

#include "sensor/serial/kit.h"
#include "sensor/wiring.h"

namespace sensor::serial {

int64_t Kit::now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Kit::unplugged(const std::string& why) {
  end("Датчик отключён: порт " + device_ + " пропал",
      "the kit was unplugged: the serial port " + device_ + " went away (" + why + ")");
}

std::string Kit::what_to_check() const {
  return "check the kit's USB cable and sensor, and that its sketch prints the beats at " +
         std::to_string(baud_) + " baud";
}

void Kit::take_beat(long interval_ms) {
  pulse_.add(interval_ms);
  if (!started_ || ended_) return;
  if (interval_ms < kShortestInterval_ms || interval_ms > kLongestInterval_ms) {
    const std::string ms = std::to_string(interval_ms);
    const std::string range =
        std::to_string(kShortestInterval_ms) + " to " + std::to_string(kLongestInterval_ms);
    end("Датчик прислал интервал " + ms + " мс, а в записи бывают только от " +
            std::to_string(kShortestInterval_ms) + " до " + std::to_string(kLongestInterval_ms) + " мс",
        "the kit sent an interval of " + ms + " ms, and a record holds only " + range + " ms");
    return;
  }
  beats_.push_back(static_cast<int>(interval_ms));
}

void Kit::end(std::string screen, std::string text) {
  if (ended_) return;
  ended_ = true;
  end_why_ = base::Error::on_screen(std::move(screen), std::move(text));
}

uint8_t Kit::read_status() {
  // The readiness screen reads the line as fast as it draws; the port is
  // looked at only every few ms of that.
  const int64_t now = now_ns();
  if (now - last_take_ns_ >= 2'000'000) {
    last_take_ns_ = now;
    take(0);
  }
  return pulse_.high(now) ? kPulseBit : 0;
}

void Kit::start_beats() {
  take(0);
  beats_.clear();
  reader_.reset_counts();
  started_ = true;
  last_beat_ns_ = now_ns();
}

BeatWait Kit::next_beat(int timeout_ms) {
  if (beats_.empty()) take(timeout_ms);
  BeatWait wait;
  if (!beats_.empty()) {
    wait.kind = BeatWait::Kind::beat;
    wait.rr_ms = beats_.front();
    beats_.pop_front();
    last_beat_ns_ = now_ns();
    return wait;
  }
  if (ended_) return {BeatWait::Kind::ended, 0, end_why_};
  if (now_ns() - last_beat_ns_ > kSilence_ns) return silent();
  return wait;
}

// Why no beat came for 5 s, from what did come.
BeatWait Kit::silent() const {
  const KitLineCounts& counts = reader_.counts();
  if (counts.unreadable > 0 && !counts.any_readable()) {
    return BeatWait::ended("Датчик передаёт только нечитаемые строки: проверьте скорость порта (" +
                               std::to_string(baud_) + " бод) и программу платы",
                           "the kit sends only lines that are neither the PulseSensor visualizer's nor one "
                           "interval per line, as at a wrong baud rate: set its sketch to " +
                               std::to_string(baud_) +
                               " baud, or name its rate with --sensor=serial:DEVICE,BAUD");
  }
  if (counts.samples > 0) {
    return BeatWait::ended(
        "Датчик передаёт сигнал, но не удары в течение 5 с",
        "the kit sends its signal but no beat for 5 s; fit the sensor snugly on the finger or "
        "earlobe, and keep still");
  }
  return BeatWait::ended("Датчик молчит: нет ударов в течение 5 с", "the kit is silent: no beat for 5 s");
}

std::vector<std::string> Kit::after_recording() const {
  const uint64_t unreadable = reader_.counts().unreadable;
  if (unreadable == 0) return {};
  return {std::to_string(unreadable) +
          " of the kit's lines were neither the PulseSensor visualizer's (S, B, Q) nor one interval "
          "per line, and were not taken as beats"};
}

}  // namespace sensor::serial
