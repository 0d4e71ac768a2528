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
  void advance_ns(int64_t ns) { now_ns_ += ns; }
  void port_read() override { now_ns_ += kPortRead_ns; }
  int64_t* port_read_time_ns() override { return &now_ns_; }

 private:
  int64_t now_ns_ = 0;
};

}  // namespace platform
