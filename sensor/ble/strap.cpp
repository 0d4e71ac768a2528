// The strap: connecting to it, subscribing to its notifications, the
// thread that takes them, and the beats that they carry.
//
// Everything before the subscription (finding the strap, connecting,
// waiting for the services) is done by plain method calls on the caller's
// thread, so that each fault becomes one BleError with a message of its own
// before the program starts. After that the bus belongs to the strap's
// thread alone (a connection must not be used from two threads at once)
// until the destructor has joined it and cleans up.
//
// Notifications come one of two ways. AcquireNotify hands over a socket on
// which every notification is one packet, without a D-Bus message each;
// BlueZ refuses it where it cannot (an older BlueZ, a characteristic that
// another client already holds, or a stand-in without it), and then
// StartNotify makes BlueZ send each value as a change of the characteristic's
// Value property.

#include "sensor/ble/strap.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/result.h"
#include "sensor/wiring.h"

namespace sensor::ble {

namespace {

constexpr int kResolveSeconds = 20;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A watch that the bus refused.
void watched(const BusResult& failed) {
  if (failed) throw BleError(std::string("cannot watch the strap: ") + base::reason(failed->code));
}

}  // namespace

struct BusConnection {
  Bluez bluez;
  std::string device_path;
  std::string char_path;
  bool we_connected = false;
  bool started_notify = false;
  int notify_fd = -1;
  size_t mtu = 0;

  ~BusConnection() {
    if (notify_fd >= 0) ::close(notify_fd);
  }
};

Strap::Strap(const std::string& address) : bus_(std::make_unique<BusConnection>()) {
  BusConnection& c = *bus_;
  const FoundDevice strap = c.bluez.find_strap(address);
  c.device_path = strap.path;
  address_ = strap.seen.address;
  name_ = strap.seen.name;
  const std::string who = strap.who();

  connect(who);
  // From here on a fault must not leave the strap connected by us.
  try {
    wait_for_services(who);
    c.char_path = c.bluez.heart_rate_measurement(c.device_path);
    if (c.char_path.empty()) {
      throw BleError("the device " + who +
                     " does not offer the Heart Rate Service (0x180D) with its Heart Rate "
                     "Measurement; it is no heart-rate strap");
    }
    subscribe();
  } catch (...) {
    if (c.we_connected) c.bluez.call_quietly(c.device_path, kDeviceIface, "Disconnect");
    throw;
  }

  beats_.heard_at(now_ns());
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { worker(); });
}

void Strap::connect(const std::string& who) {
  BusConnection& c = *bus_;
  if (c.bluez.device_flag(c.device_path, "Connected")) return;
  try {
    c.bluez.call(c.device_path, kDeviceIface, "Connect", "connecting");
  } catch (const BleError& e) {
    throw BleError("cannot connect to the strap " + who + ": " + e.what() + ". Is it worn and in reach?");
  }
  c.we_connected = true;
}

void Strap::wait_for_services(const std::string& who) {
  BusConnection& c = *bus_;
  const int64_t until = now_ns() + int64_t{kResolveSeconds} * 1'000'000'000;
  while (!c.bluez.device_flag(c.device_path, "ServicesResolved")) {
    if (!c.bluez.device_flag(c.device_path, "Connected")) {
      throw BleError("the strap " + who + " disconnected at once");
    }
    if (now_ns() > until) {
      throw BleError("BlueZ did not resolve the services of " + who + " within " +
                     std::to_string(kResolveSeconds) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void Strap::subscribe() {
  BusConnection& c = *bus_;
  SystemBus& bus = c.bluez.bus();
  // Watch for the strap going away before asking for notifications, so
  // that nothing falls between the two.
  watched(bus.watch_properties(c.device_path, [this](const Properties& changed) {
    const auto connected = changed.find("Connected");
    if (connected != changed.end() && !connected->second.flag) {
      end(strap_disconnected());
    }
  }));
  watched(bus.watch_bluez_gone([this] {
    end(base::Error::on_screen("Служба Bluetooth остановлена", "the Bluetooth service (bluetoothd) stopped"));
  }));

  if (!bus.acquire_notify(c.char_path, c.notify_fd, c.mtu)) {
    how_subscribed_ = "AcquireNotify";
    return;
  }
  watched(bus.watch_properties(c.char_path, [this](const Properties& changed) {
    if (const auto value = changed.find("Value"); value != changed.end()) {
      take_value(value->second.bytes.data(), value->second.bytes.size());
    }
  }));
  c.bluez.call(c.char_path, kCharIface, "StartNotify", "asking for heart-rate notifications");
  c.started_notify = true;
  how_subscribed_ = "StartNotify";
}

Strap::~Strap() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof one) < 0) {
      // An eventfd write only fails on overflow, which one write cannot reach.
    }
    thread_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
  BusConnection& c = *bus_;
  // Leave the strap as it was found: no notifications for us, and no
  // connection unless it was connected already. The strap may be gone, so
  // failures are of no interest here.
  if (c.notify_fd >= 0) {
    ::close(c.notify_fd);
    c.notify_fd = -1;
  }
  if (c.started_notify) c.bluez.call_quietly(c.char_path, kCharIface, "StopNotify");
  if (c.we_connected) c.bluez.call_quietly(c.device_path, kDeviceIface, "Disconnect");
}

void Strap::worker() {
  BusConnection& c = *bus_;
  SystemBus& bus = c.bluez.bus();
  std::vector<uint8_t> packet(std::max<size_t>(c.mtu, 512));
  for (;;) {
    if (!bus.process()) {
      end(base::Error::on_screen("Связь с системной шиной потеряна",
                                 "the connection to the system bus was lost"));
      return;
    }
    pollfd fds[3] = {
        {bus.fd(), bus.events(), 0},
        {stop_fd_, POLLIN, 0},
        {c.notify_fd, POLLIN, 0},
    };
    if (::poll(fds, c.notify_fd >= 0 ? 3 : 2, 100) < 0) continue;
    if (fds[1].revents != 0) return;
    if (c.notify_fd >= 0 && fds[2].revents != 0 && !read_notification(fds[2].revents, packet)) {
      // BlueZ closes the socket when the strap goes.
      ::close(c.notify_fd);
      c.notify_fd = -1;
      end(strap_disconnected());
    }
  }
}

bool Strap::read_notification(short revents, std::vector<uint8_t>& packet) {
  // Every notification is one packet, and a strap may send an empty value:
  // a read of 0 bytes is then that value, dropped as any other that is too
  // short. Only a hang-up or an error of the socket means that it is gone;
  // after a hang-up the packets still queued are read first, and the read
  // of 0 bytes that follows them is the end.
  if ((revents & (POLLERR | POLLNVAL)) != 0) return false;
  if ((revents & POLLIN) == 0) return (revents & POLLHUP) == 0;
  const ssize_t n = ::read(bus_->notify_fd, packet.data(), packet.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0 && (revents & POLLHUP) != 0) return false;
  take_value(packet.data(), static_cast<size_t>(n));
  return true;
}

void Strap::take_value(const uint8_t* bytes, size_t size) {
  {
    std::lock_guard lock(mutex_);
    beats_.take_value(std::span<const uint8_t>(bytes, size));
  }
  arrived_.notify_all();
}

void Strap::report_contact() {
  std::function<void(bool, uint64_t)> hook;
  std::optional<StrapBeats::ContactNews> news;
  const int64_t now = now_ns();
  {
    std::lock_guard lock(mutex_);
    if (!contact_hook_) return;
    news = beats_.contact_news(now);
    if (!news) return;
    hook = contact_hook_;
  }
  hook(news->lost, news->changes);
}

void Strap::end(base::Error why) {
  {
    std::lock_guard lock(mutex_);
    beats_.end(std::move(why));
  }
  arrived_.notify_all();
}

void Strap::on_contact_change(std::function<void(bool, uint64_t)> hook) {
  std::lock_guard lock(mutex_);
  contact_hook_ = std::move(hook);
}

uint8_t Strap::read_status() {
  report_contact();
  const int64_t now = now_ns();
  std::lock_guard lock(mutex_);
  return beats_.pulse_high(now) ? kPulseBit : 0;
}

std::string Strap::describe() const {
  return "Bluetooth heart-rate strap " + address_ + (name_.empty() ? "" : " (" + name_ + ")") +
         ", notifications by " + how_subscribed_;
}

std::optional<sensor::BeatWait> Strap::gone() const {
  std::lock_guard lock(mutex_);
  return beats_.gone();
}

void Strap::start_beats() {
  std::lock_guard lock(mutex_);
  beats_.start(now_ns());
}

sensor::BeatWait Strap::next_beat(int timeout_ms) {
  report_contact();
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return beats_.ready(); });
  return beats_.next(now_ns());
}

}  // namespace sensor::ble
