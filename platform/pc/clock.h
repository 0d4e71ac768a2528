#pragma once
// The time base of `delay` and of the simulated sensor. Real time follows a
// steady clock; virtual time moves only when the program waits (`delay`) or
// reads the simulated port, so that tests and scripted runs are exact,
// repeatable and fast.

#include <cstdint>
#include <memory>

namespace platform {

class KeyQueue;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ns() = 0;
  // Waits `ms` milliseconds of this clock's time. A real wait ends early
  // when the window is closed (through keys.sleep_ms, which throws Closed).
  virtual void delay_ms(int ms, KeyQueue& keys) = 0;
  // Whether time only moves when the program makes it move.
  virtual bool is_virtual() const = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  int64_t now_ns() override;
  void delay_ms(int ms, KeyQueue& keys) override;
  bool is_virtual() const override { return false; }

 private:
  int64_t origin_ns_;
};

class VirtualClock final : public Clock {
 public:
  int64_t now_ns() override { return now_ns_; }
  void delay_ms(int ms, KeyQueue& keys) override;
  bool is_virtual() const override { return true; }
  void advance_ns(int64_t ns) { now_ns_ += ns; }
  // The time itself, for a status source whose reads move it on without a
  // call (StatusSource::hold).
  int64_t* time_ns() { return &now_ns_; }

 private:
  int64_t now_ns_ = 0;
};

}  // namespace platform
