#pragma once
// The printer port's status register, as the recorder reads it: the pulse
// line in bit 5 (0x20) and the reference clock in bit 6 (0x40). Where the
// byte comes from is a status source: a real port (ppdev or direct I/O), a
// simulated sensor, or a script in the tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kStatusRegister = 0x379;
inline constexpr uint8_t kPulseBit = 0x20;
inline constexpr uint8_t kClockBit = 0x40;

class StatusSource {
 public:
  virtual ~StatusSource() = default;
  // One read of the status register. Called from the tight polling loops:
  // must be cheap and must never block.
  virtual uint8_t read_status() = 0;
  // What the source is, for the line the recorder prints at start-up.
  virtual std::string describe() const = 0;
  // Whose lines the bits are, for the Russian messages on the screen, in
  // the form that follows "бит 5": "порта /dev/parport0".
  virtual std::string screen_name() const { return "датчика"; }
};

// A source that cannot be opened (no device, no permission, busy); the
// message says which and what to do.
class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A source for tests: a function of the number of reads made so far.
class ScriptedSource final : public StatusSource {
 public:
  explicit ScriptedSource(std::function<uint8_t(uint64_t read_index)> script)
      : script_(std::move(script)) {}
  uint8_t read_status() override { return script_(reads_++); }
  std::string describe() const override { return "scripted status source"; }
  uint64_t reads() const { return reads_; }

 private:
  std::function<uint8_t(uint64_t)> script_;
  uint64_t reads_ = 0;
};

// A source that reads as an idle port with nothing connected (all lines
// high, as an open TTL input reads), for programs that have no sensor.
class IdleSource final : public StatusSource {
 public:
  uint8_t read_status() override { return 0xFF; }
  std::string describe() const override { return "no port"; }
};

class Clock;
struct Options;

// Makes the status source that --sensor names (or the default: the parallel
// port when /dev/parport0 exists, else the simulated sensor). Throws
// PortError, or std::runtime_error for a bad sensor file. When the default
// had to take the simulated sensor because the machine has no port,
// `notice` (if given) receives a line that says so and how to insist.
std::unique_ptr<StatusSource> make_status_source(const Options& options, Clock& clock,
                                                 std::string* notice = nullptr);

}  // namespace platform
