#pragma once
// A Bluetooth Low Energy heart-rate chest strap, reached through BlueZ's
// D-Bus interface on the system bus.
//
// Making a Strap finds the strap (the address given, else one that is
// already connected, else the first that a short search for the Heart Rate
// Service finds), connects to it, waits until BlueZ has resolved its
// services and subscribes to its Heart Rate Measurement notifications.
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
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/port.h"
#include "sensor/beat_source.h"
#include "sensor/ble/heart_rate.h"

namespace sensor::ble {

// Each fault that keeps a strap from being used, with a message that says
// what to do about it.
class BleError : public platform::PortError {
 public:
  using platform::PortError::PortError;
};

// A device that BlueZ knows, as --list-sensors shows it.
struct SeenDevice {
  std::string address;
  std::string name;  // empty when the device has not told it
  bool heart_rate = false;
  bool connected = false;
};

// How long a search for straps lasts.
inline constexpr int kSearchSeconds = 5;

// Searches for straps for kSearchSeconds and returns the devices that offer
// the Heart Rate Service, the connected ones included. Throws BleError when
// BlueZ or an adapter cannot be used.
std::vector<SeenDevice> list_straps();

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

  void on_contact_change(std::function<void(bool lost)> hook) override;

  // Notifications dropped since start_beats because they were too short
  // for their flags.
  uint64_t dropped() const { return malformed_.load(); }
  // Intervals since start_beats that would be saved as less than
  // kShortestInterval_ms: a faulty strap may send 0 or a few 1/1024 s.
  uint64_t too_short() const { return too_short_.load(); }

 private:
  void worker();
  void take_value(const uint8_t* bytes, size_t size);
  void end(std::string problem, std::string problem_en);
  // Tells the contact hook of a change that the strap's thread noted.
  void report_contact();

  std::unique_ptr<BusConnection> bus_;
  std::string address_;
  std::string name_;
  std::string how_subscribed_;

  std::thread thread_;
  int stop_fd_ = -1;

  std::atomic<uint64_t> malformed_{0};
  std::atomic<uint64_t> too_short_{0};
  std::function<void(bool)> contact_hook_;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<int> beats_;           // intervals not yet taken by the recording
  int64_t last_beat_ns_ = 0;        // when the recording last took or began
  bool ever_rr_ = false;            // some notification carried an interval
  uint64_t without_rr_ = 0;         // notifications that carried none
  bool ended_ = false;
  std::string end_problem_;
  std::string end_problem_en_;
  SkinContact contact_ = SkinContact::not_supported;
  bool contact_reported_lost_ = false;  // what the hook was last told
  // The pulse line of the readiness screen: the intervals to play, and the
  // beat that plays now.
  std::deque<int> to_play_;
  int64_t play_high_end_ns_ = 0;
  int64_t play_end_ns_ = 0;
};

}  // namespace sensor::ble
