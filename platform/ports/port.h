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
  // One read of the status register, as the tight polling loops make it.
  // While a source in virtual time has said how long its lines hold still
  // (hold), a read costs a comparison and an addition; otherwise it is
  // read_status().
  uint8_t read() {
    if (*held_time_ns_ < held_until_ns_) {
      *held_time_ns_ += held_step_ns_;
      return held_status_;
    }
    return read_status();
  }
  // Makes up to `most` further reads that the source's hold answers (each
  // sure to give what the last read gave) all at once, moving the time on
  // as that many read() calls would, and returns how many it made: 0 when
  // the source holds nothing. A division here, once per edge of the lines,
  // spares a comparison on each of the reads between.
  unsigned skip_held(unsigned most) {
    const int64_t now = *held_time_ns_;
    if (most == 0 || now >= held_until_ns_) return 0;
    const int64_t left = (held_until_ns_ - now - 1) / held_step_ns_ + 1;  // reads before the edge
    const unsigned reads = left < static_cast<int64_t>(most) ? static_cast<unsigned>(left) : most;
    *held_time_ns_ = now + static_cast<int64_t>(reads) * held_step_ns_;
    return reads;
  }
  // One read of the status register, worked out in full. Must be cheap and
  // must never block.
  virtual uint8_t read_status() = 0;
  // What the source is, for the line the recorder prints at start-up.
  virtual std::string describe() const = 0;
  // Whose lines the bits are, for the Russian messages on the screen, in
  // the form that follows "бит 5": "порта /dev/parport0".
  virtual std::string screen_name() const { return "датчика"; }

 protected:
  // For a source whose every read moves a virtual time on by `step_ns`
  // (the counter at `time_ns`): every read made while that time is before
  // `until_ns` gives `status`. read() then answers those reads itself,
  // exactly as read_status() would have, moving the time on as it would
  // have; the first read at or after `until_ns` is read_status() again.
  void hold(int64_t* time_ns, int64_t step_ns, int64_t until_ns, uint8_t status) {
    held_time_ns_ = time_ns;
    held_step_ns_ = step_ns;
    held_until_ns_ = until_ns;
    held_status_ = status;
  }

 private:
  // Until a source holds, the time read is a zero that is never before
  // held_until_ns_, so that read() needs no test of the pointer (and the
  // zero is never written).
  inline static int64_t unheld_time_ns_ = 0;
  int64_t* held_time_ns_ = &unheld_time_ns_;
  int64_t held_step_ns_ = 0;
  int64_t held_until_ns_ = 0;
  uint8_t held_status_ = 0;
};

// A source that cannot be opened (no device, no permission, busy); the
// message says which and what to do.
class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of the group that owns the device at `path`, which a user must
// join to use it; empty when it cannot be told.
std::string group_of_device(const std::string& path);

// A source for tests: a function of the number of reads made so far.
class ScriptedSource final : public StatusSource {
 public:
  explicit ScriptedSource(std::function<uint8_t(uint64_t read_index)> script) : script_(std::move(script)) {}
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
