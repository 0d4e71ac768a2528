#pragma once
// The time base of `delay` and of the devices on the ports. Real time
// follows a steady clock; virtual time moves only when the program waits
// (`delay`) or reads a port, so that tests and scripted runs are exact,
// repeatable and fast.

#include <cstdint>
#include <memory>

namespace platform {

class KeyQueue;

class Clock {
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

  virtual ~Clock() = default;
  virtual int64_t now_ns() = 0;
  // Waits `ms` milliseconds of this clock's time. A real wait ends early
  // when the window is closed (through keys.sleep_ms, which throws Closed).
  virtual void delay_ms(int ms, KeyQueue& keys) = 0;
  // Whether time only moves when the program makes it move.
  virtual bool is_virtual() const = 0;
  // Told by a device in software each time a program reads it. Real time
  // runs on by itself; virtual time has nothing else to move it while a
  // program polls, so each read moves it on by one read step.
  virtual void port_read() {}
  // The time that port_read() moves on, for a device that answers reads
  // without telling the clock of each (StatusSource::hold); null where
  // reads do not move time.
  virtual int64_t* port_read_time_ns() { return nullptr; }
  // Paces a virtual time (see Pacer); a null pacer stops the pacing. Real
  // time keeps its own pace and has no use for one.
  virtual void set_pacer(Pacer* pacer) { (void)pacer; }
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
  // Virtual time that one read of a port takes: about what a read of a real
  // port costs.
  static constexpr int64_t kPortRead_ns = 1'000;

  int64_t now_ns() override { return now_ns_; }
  void delay_ms(int ms, KeyQueue& keys) override;
  bool is_virtual() const override { return true; }
  void advance_ns(int64_t ns) {
    now_ns_ += ns;
    // One comparison per step keeps the port reads cheap; the pacer only
    // runs when it asked to.
    if (now_ns_ >= pace_due_ns_) pace_due_ns_ = pacer_->keep_up(now_ns_);
  }
  void set_pacer(Pacer* pacer) override {
    pacer_ = pacer;
    pace_due_ns_ = pacer != nullptr ? now_ns_ : kNever;
  }
  // A read moves virtual time on by one read step, paced like any other step.
  void port_read() override { advance_ns(kPortRead_ns); }
  // The reads that a device answers from its hold move the time on without
  // the pacer; it is asked again at the next read worked out in full, at
  // the next edge of a line, a fraction of a millisecond later.
  int64_t* port_read_time_ns() override { return &now_ns_; }

 private:
  static constexpr int64_t kNever = INT64_MAX;
  int64_t now_ns_ = 0;
  Pacer* pacer_ = nullptr;
  int64_t pace_due_ns_ = kNever;
};

}  // namespace platform
