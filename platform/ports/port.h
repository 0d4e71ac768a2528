#pragma once
// The printer port's status register. Where its byte comes from is a status
// source: a real port (ppdev or direct I/O), a device in software that a
// program plugs in, or a script in the tests. What the lines mean is the
// business of whatever is wired to them.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kStatusRegister = 0x379;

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
// high, as an open TTL input reads), for programs that read no port.
class IdleSource final : public StatusSource {
 public:
  uint8_t read_status() override { return 0xFF; }
  std::string describe() const override { return "no port"; }
};

}  // namespace platform
