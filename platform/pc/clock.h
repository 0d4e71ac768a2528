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
  // Keeps virtual time from running ahead of another time base, such as
  // the wall clock of a web page that shows a recording as it happens. The
  // clock calls keep_up() once its time reaches the value that the last
  // call returned; keep_up() may wait, and returns the virtual time at
  // which it wants to be called next. What the program sees is the same
  // as without a pacer: only the moments at which it runs change.
  class Pacer {
   public:
    virtual ~Pacer() = default;
    virtual int64_t keep_up(int64_t virtual_ns) = 0;
  };

  int64_t now_ns() override { return now_ns_; }
  void delay_ms(int ms, KeyQueue& keys) override;
  bool is_virtual() const override { return true; }
  void advance_ns(int64_t ns) {
    now_ns_ += ns;
    // One comparison per step keeps the port reads cheap; the pacer only
    // runs when it asked to.
    if (now_ns_ >= pace_due_ns_) pace_due_ns_ = pacer_->keep_up(now_ns_);
  }
  // A null pacer stops the pacing.
  void set_pacer(Pacer* pacer) {
    pacer_ = pacer;
    pace_due_ns_ = pacer != nullptr ? now_ns_ : kNever;
  }

 private:
  static constexpr int64_t kNever = INT64_MAX;
  int64_t now_ns_ = 0;
  Pacer* pacer_ = nullptr;
  int64_t pace_due_ns_ = kNever;
};

}  // namespace platform
