#pragma once
// A Bluetooth Low Energy heart-rate chest strap, reached through BlueZ's
// D-Bus interface on the system bus.
//
// Making a Strap finds the strap through BlueZ's client (bluez.h: the
// address given, else one that is already connected, else the first that a
// short search for the Heart Rate Service finds), connects to it, waits
// until BlueZ has resolved its services and subscribes to its Heart Rate
// Measurement notifications.
// From then on a thread of its own takes the notifications, so that no
// interval is lost however busy the recording's thread is. Destroying it
// stops the notifications and disconnects the strap if it was not connected
// before: the strap is left as it was found.
//
// It is a beat source for the recording (the strap's own RR intervals) and
// a status source for the readiness screen, whose pulse line it plays from
// the intervals as they arrive, one third of each high.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/port.h"
#include "sensor/beat_source.h"
#include "sensor/ble/bluez.h"
#include "sensor/ble/strap_beats.h"

namespace sensor::ble {

// The connection to the strap, and what the cleanup must undo.
struct BusConnection;

class Strap final : public platform::StatusSource, public sensor::BeatSource {
 public:
  // `address` empty: choose as above. Throws BleError.
  explicit Strap(const std::string& address);
  ~Strap() override;
  Strap(const Strap&) = delete;
  Strap& operator=(const Strap&) = delete;

  uint8_t read_status() override;
  std::string describe() const override;

  void start_beats() override;
  sensor::BeatWait next_beat(int timeout_ms) override;
  std::optional<sensor::BeatWait> gone() const override;

  void on_contact_change(std::function<void(bool lost, uint64_t changes)> hook) override;

  // Notifications dropped since start_beats because they were too short
  // for their flags.
  uint64_t dropped() const {
    std::lock_guard lock(mutex_);
    return beats_.malformed();
  }
  // Intervals since start_beats that would be saved as less than
  // kShortestInterval_ms: a faulty strap may send 0 or a few 1/1024 s.
  uint64_t too_short() const {
    std::lock_guard lock(mutex_);
    return beats_.too_short();
  }
  // Whether every interval taken since start_beats is within 1 ms of
  // 60000 / the heart rate sent with it: a strap that makes its RR up from
  // its heart rate instead of measuring them.
  bool intervals_follow_heart_rate() const {
    std::lock_guard lock(mutex_);
    return beats_.taken() > 0 && beats_.taken_following_rate() == beats_.taken();
  }

 private:
  // The steps of making a Strap, on the caller's thread.
  void connect(const std::string& who);
  void wait_for_services(const std::string& who);
  void subscribe();
  void worker();
  // Takes what the notify socket has for `revents`. False: the socket is
  // gone with the strap.
  bool read_notification(short revents, std::vector<uint8_t>& packet);
  void take_value(const uint8_t* bytes, size_t size);
  void end(base::Error why);
  // Tells the contact hook of the changes that the strap's thread noted,
  // when it is their turn.
  void report_contact();

  std::unique_ptr<BusConnection> bus_;
  std::string address_;
  std::string name_;
  std::string how_subscribed_;

  std::thread thread_;
  int stop_fd_ = -1;

  std::function<void(bool, uint64_t)> contact_hook_;

  // The beats, guarded by the mutex: the strap's thread hands them the
  // notifications, and the recording's thread takes the intervals.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  StrapBeats beats_;
};

}  // namespace sensor::ble
