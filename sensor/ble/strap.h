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

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
#include "sensor/ble/heart_rate.h"
#include "sensor/serial/pulse_line.h"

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
  uint64_t dropped() const { return malformed_.load(); }
  // Intervals since start_beats that would be saved as less than
  // kShortestInterval_ms: a faulty strap may send 0 or a few 1/1024 s.
  uint64_t too_short() const { return too_short_.load(); }
  // Whether every interval taken since start_beats is within 1 ms of
  // 60000 / the heart rate sent with it: a strap that makes its RR up from
  // its heart rate instead of measuring them.
  bool intervals_follow_heart_rate() const {
    return taken_.load() > 0 && taken_following_rate_.load() == taken_.load();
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
  void end(std::string screen, std::string text);
  // The end that end() noted, as next_beat gives it; the mutex is held.
  sensor::BeatWait ended_wait() const;
  // Tells the contact hook of the changes that the strap's thread noted,
  // when it is their turn.
  void report_contact();

  std::unique_ptr<BusConnection> bus_;
  std::string address_;
  std::string name_;
  std::string how_subscribed_;

  std::thread thread_;
  int stop_fd_ = -1;

  std::atomic<uint64_t> malformed_{0};
  std::atomic<uint64_t> too_short_{0};
  // Intervals taken since start_beats, and those of them that follow the
  // heart rate sent with them (see rr_follows_heart_rate).
  std::atomic<uint64_t> taken_{0};
  std::atomic<uint64_t> taken_following_rate_{0};
  std::function<void(bool, uint64_t)> contact_hook_;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  // An interval not yet taken by the recording.
  struct Beat {
    int rr_ms;
    bool follows_rate;  // made up from the heart rate, as it seems
  };
  std::deque<Beat> beats_;
  int64_t last_beat_ns_ = 0;  // when the recording last took or began
  bool ever_rr_ = false;      // some notification carried an interval
  uint64_t without_rr_ = 0;   // notifications that carried none
  bool ended_ = false;
  base::Error end_why_;
  bool contact_lost_ = false;     // the last notification reported none
  uint64_t contact_changes_ = 0;  // changes of contact_lost_ so far
  uint64_t contact_told_ = 0;     // of which the hook has been told
  int64_t contact_told_ns_ = 0;   // when it was last told; 0: never
  // The pulse line of the readiness screen, played from the strap's beats.
  PulseLine pulse_;
};

}  // namespace sensor::ble
