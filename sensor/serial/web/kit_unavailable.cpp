// A web page reaches no serial port through termios: asking for a kit on
// one says so, as a missing device does.

#include "sensor/serial/kit.h"

namespace sensor::serial {

namespace {
[[noreturn]] void unavailable() {
  throw platform::PortError("a web page reaches no serial port this way; use the simulated sensor");
}
}  // namespace

Kit::Kit(std::string device, int baud) : device_(std::move(device)), baud_(baud) { unavailable(); }
Kit::~Kit() = default;
std::vector<std::string> Kit::after_recording() const { return {}; }
std::string Kit::what_to_check() const { return ""; }
uint8_t Kit::read_status() { unavailable(); }
std::string Kit::describe() const { return "serial pulse kit on " + device_; }
void Kit::start_beats() { unavailable(); }
BeatWait Kit::next_beat(int timeout_ms) {
  (void)timeout_ms;
  unavailable();
}

}  // namespace sensor::serial
