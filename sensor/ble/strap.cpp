// The strap through BlueZ on the system bus, with sd-bus.
//
// Everything before the subscription (finding the adapter and the strap,
// connecting, waiting for the services) is done by plain method calls on
// the caller's thread, so that each fault becomes one BleError with a
// message of its own before the program starts. After that the bus belongs
// to the strap's thread alone (an sd-bus connection must not be used from
// two threads at once) until the destructor has joined it and cleans up.
//
// Notifications come one of two ways. AcquireNotify hands over a socket on
// which every notification is one packet, without a D-Bus message each;
// BlueZ refuses it where it cannot (an older BlueZ, a characteristic that
// another client already holds, or a stand-in without it), and then
// StartNotify makes BlueZ send each value as a change of the characteristic's
// Value property.

#include "sensor/ble/strap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "sensor/wiring.h"

namespace sensor::ble {

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kServiceIface = "org.bluez.GattService1";
constexpr const char* kCharIface = "org.bluez.GattCharacteristic1";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";
constexpr const char* kHeartRateService = "0000180d-0000-1000-8000-00805f9b34fb";
constexpr const char* kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";

// A search for a strap to record from ends as soon as one is seen; only
// when none comes does it last this long.
constexpr int kFindSeconds = 10;
constexpr int kResolveSeconds = 20;
// No interval for this long ends the recording, as a silent pulse line does.
constexpr int64_t kSilence_ns = 5'000'000'000;
// The readiness screen's pulse lags the strap by at most this many beats.
constexpr size_t kMaxPlayLag = 2;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One property value, as far as these interfaces use them.
struct Value {
  std::string text;  // s, o
  bool flag = false;
  std::vector<std::string> list;  // as
  std::vector<uint8_t> bytes;     // ay
};
using Properties = std::map<std::string, Value>;
struct Object {
  std::string path;
  std::map<std::string, Properties> interfaces;
  const Properties* find(const char* iface) const {
    const auto it = interfaces.find(iface);
    return it == interfaces.end() ? nullptr : &it->second;
  }
};

const Value* property(const Properties& props, const char* name) {
  const auto it = props.find(name);
  return it == props.end() ? nullptr : &it->second;
}
std::string text_of(const Properties& props, const char* name) {
  const Value* v = property(props, name);
  return v ? v->text : std::string();
}
bool flag_of(const Properties& props, const char* name) {
  const Value* v = property(props, name);
  return v && v->flag;
}
bool lists(const Properties& props, const char* name, const std::string& item) {
  const Value* v = property(props, name);
  if (!v) return false;
  return std::any_of(v->list.begin(), v->list.end(),
                     [&](const std::string& s) { return lower(s) == item; });
}

// Reads an a{sv} at the message's position. Values of other types are
// skipped.
int read_properties(sd_bus_message* m, Properties& out) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read(m, "s", &name)) < 0) return r;
    char type = 0;
    const char* contents = nullptr;
    if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
    Value value;
    const std::string sig = contents ? contents : "";
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    if (sig == "s" || sig == "o") {
      const char* s = nullptr;
      if ((r = sd_bus_message_read_basic(m, sig[0], &s)) < 0) return r;
      value.text = s ? s : "";
    } else if (sig == "b") {
      int b = 0;
      if ((r = sd_bus_message_read_basic(m, 'b', &b)) < 0) return r;
      value.flag = b != 0;
    } else if (sig == "as") {
      char** strv = nullptr;
      if ((r = sd_bus_message_read_strv(m, &strv)) < 0) return r;
      for (char** p = strv; p && *p; ++p) {
        value.list.emplace_back(*p);
        std::free(*p);
      }
      std::free(strv);
    } else if (sig == "ay") {
      const void* data = nullptr;
      size_t size = 0;
      if ((r = sd_bus_message_read_array(m, 'y', &data, &size)) < 0) return r;
      const auto* bytes = static_cast<const uint8_t*>(data);
      value.bytes.assign(bytes, bytes + size);
    } else {
      if ((r = sd_bus_message_skip(m, contents)) < 0) return r;
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;  // v
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;  // e
    out[name] = std::move(value);
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// What a failed call means for the user.
std::string explain(const sd_bus_error& error, int r, const std::string& what) {
  if (sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
      sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.NameHasNoOwner")) {
    return "the Bluetooth service (BlueZ, org.bluez) is not running on the system bus; start it "
           "with 'sudo systemctl start bluetooth' (Debian package bluez)";
  }
  if (sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.AccessDenied")) {
    return "the system bus's policy refuses access to BlueZ (org.bluez): " +
           std::string(error.message ? error.message : "access denied") +
           "; on Debian the policy in /etc/dbus-1/system.d/bluetooth.conf lets the group "
           "'bluetooth' use it: 'sudo usermod -aG bluetooth $USER', then log in again";
  }
  std::string text = what + " failed: ";
  if (error.name) text += std::string(error.name) + ": ";
  text += error.message ? error.message : std::strerror(-r);
  return text;
}

}  // namespace

// The connection, and what the cleanup must undo.
struct BusConnection {
  sd_bus* bus = nullptr;
  std::string device_path;
  std::string char_path;
  bool we_connected = false;
  bool started_notify = false;
  int notify_fd = -1;
  size_t mtu = 0;
  std::vector<sd_bus_slot*> slots;

  ~BusConnection() {
    for (sd_bus_slot* s : slots) sd_bus_slot_unref(s);
    if (notify_fd >= 0) ::close(notify_fd);
    if (bus) sd_bus_flush_close_unref(bus);
  }

  // Calls a method of BlueZ; a failure throws with its meaning.
  sd_bus_message* call(const std::string& path, const char* iface, const char* member,
                       const char* what, const char* types = nullptr) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = types ? sd_bus_call_method(bus, kBluez, path.c_str(), iface, member, &error,
                                             &reply, types, 0)
                        : sd_bus_call_method(bus, kBluez, path.c_str(), iface, member, &error,
                                             &reply, nullptr);
    if (r < 0) {
      const std::string text = explain(error, r, what);
      sd_bus_error_free(&error);
      throw BleError(text);
    }
    return reply;
  }
  void call_quietly(const std::string& path, const char* iface, const char* member) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(bus, kBluez, path.c_str(), iface, member, &error, nullptr, nullptr);
    sd_bus_error_free(&error);
  }

  std::vector<Object> objects() {
    sd_bus_message* reply = call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                                 "asking BlueZ for its devices");
    std::vector<Object> out;
    int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
      Object object;
      const char* path = nullptr;
      if ((r = sd_bus_message_read(reply, "o", &path)) < 0) break;
      object.path = path;
      if ((r = sd_bus_message_enter_container(reply, 'a', "{sa{sv}}")) < 0) break;
      while ((r = sd_bus_message_enter_container(reply, 'e', "sa{sv}")) > 0) {
        const char* iface = nullptr;
        if ((r = sd_bus_message_read(reply, "s", &iface)) < 0) break;
        if ((r = read_properties(reply, object.interfaces[iface])) < 0) break;
        if ((r = sd_bus_message_exit_container(reply)) < 0) break;
      }
      if (r < 0) break;
      if ((r = sd_bus_message_exit_container(reply)) < 0) break;
      if ((r = sd_bus_message_exit_container(reply)) < 0) break;
      out.push_back(std::move(object));
    }
    sd_bus_message_unref(reply);
    if (r < 0) throw BleError(std::string("BlueZ's list of devices cannot be read: ") + std::strerror(-r));
    return out;
  }

  bool device_flag(const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus, kBluez, device_path.c_str(), kDeviceIface, name,
                                              &error, 'b', &value);
    if (r < 0) {
      const std::string text = explain(error, r, std::string("reading the strap's ") + name);
      sd_bus_error_free(&error);
      throw BleError(text);
    }
    return value != 0;
  }
};

namespace {

sd_bus* open_bus() {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_system(&bus);
  if (r < 0) {
    throw BleError(std::string("cannot reach the system bus (") + std::strerror(-r) +
                   "); Bluetooth straps are reached through BlueZ on the system bus, which "
                   "the package dbus provides");
  }
  return bus;
}

// The powered adapter to search with: the first one. No adapter, or one
// that is off, is a fault of its own.
std::string usable_adapter(const std::vector<Object>& objects) {
  const Object* first = nullptr;
  for (const Object& o : objects) {
    if (o.find(kAdapterIface)) {
      first = &o;
      if (flag_of(*o.find(kAdapterIface), "Powered")) return o.path;
    }
  }
  if (!first) {
    throw BleError(
        "no Bluetooth adapter: BlueZ knows none; plug one in, or unblock it with 'rfkill unblock "
        "bluetooth'");
  }
  throw BleError("the Bluetooth adapter " + first->path.substr(first->path.rfind('/') + 1) +
                 " is switched off; switch it on with 'bluetoothctl power on'");
}

SeenDevice seen(const Object& o) {
  const Properties& d = *o.find(kDeviceIface);
  SeenDevice s;
  s.address = text_of(d, "Address");
  s.name = text_of(d, "Name");
  if (s.name.empty()) s.name = text_of(d, "Alias");
  s.heart_rate = lists(d, "UUIDs", kHeartRateService);
  s.connected = flag_of(d, "Connected");
  return s;
}

std::vector<const Object*> devices(const std::vector<Object>& objects) {
  std::vector<const Object*> out;
  for (const Object& o : objects) {
    if (o.find(kDeviceIface)) out.push_back(&o);
  }
  return out;
}

// Runs a discovery for the Heart Rate Service over LE; `done` is asked
// every quarter second whether it may end early. Discovery is always
// stopped again, so the adapter is left as it was.
void search(BusConnection& bus, const std::string& adapter, int seconds,
            const std::function<bool()>& done) {
  {
    sd_bus_message* m = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message_new_method_call(bus.bus, &m, kBluez, adapter.c_str(), kAdapterIface,
                                   "SetDiscoveryFilter");
    sd_bus_message_open_container(m, 'a', "{sv}");
    sd_bus_message_append(m, "{sv}", "UUIDs", "as", 1, kHeartRateService);
    sd_bus_message_append(m, "{sv}", "Transport", "s", "le");
    sd_bus_message_close_container(m);
    // A filter is only a narrowing: where BlueZ refuses it the search
    // still finds the straps, among other devices.
    sd_bus_call(bus.bus, m, 0, &error, nullptr);
    sd_bus_error_free(&error);
    sd_bus_message_unref(m);
  }
  sd_bus_message_unref(bus.call(adapter, kAdapterIface, "StartDiscovery", "starting a search"));
  struct Stop {
    BusConnection& bus;
    const std::string& adapter;
    ~Stop() { bus.call_quietly(adapter, kAdapterIface, "StopDiscovery"); }
  } stop{bus, adapter};
  const int64_t until = now_ns() + int64_t{seconds} * 1'000'000'000;
  while (now_ns() < until) {
    if (done()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

std::string describe_seen(const std::vector<Object>& objects) {
  std::string text;
  for (const Object* o : devices(objects)) {
    const SeenDevice s = seen(*o);
    text += (text.empty() ? "" : ", ") + s.address + (s.name.empty() ? "" : " (" + s.name + ")");
    if (!s.heart_rate) text += " without the Heart Rate Service";
  }
  return text.empty() ? "no device at all" : text;
}

}  // namespace

std::vector<SeenDevice> list_straps() {
  BusConnection bus;
  bus.bus = open_bus();
  const std::string adapter = usable_adapter(bus.objects());
  search(bus, adapter, kSearchSeconds, [] { return false; });
  std::vector<SeenDevice> out;
  const std::vector<Object> objects = bus.objects();
  for (const Object* o : devices(objects)) {
    SeenDevice s = seen(*o);
    if (s.heart_rate) out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(),
            [](const SeenDevice& a, const SeenDevice& b) { return a.address < b.address; });
  return out;
}

Strap::Strap(const std::string& address) : bus_(std::make_unique<BusConnection>()) {
  BusConnection& bus = *bus_;
  bus.bus = open_bus();
  std::vector<Object> objects = bus.objects();
  const std::string adapter = usable_adapter(objects);

  // The strap: the given address, else a connected strap, else the first
  // that a search finds.
  const std::string wanted = lower(address);
  const auto pick = [&](const std::vector<Object>& in) -> const Object* {
    for (const Object* o : devices(in)) {
      const SeenDevice s = seen(*o);
      if (!wanted.empty() ? lower(s.address) == wanted : s.heart_rate && s.connected) return o;
    }
    return nullptr;
  };
  const Object* chosen = pick(objects);
  if (!chosen) {
    // A strap seen in this search is in reach now; one merely remembered by
    // BlueZ from another day may not be.
    const auto found = [&]() -> const Object* {
      for (const Object* o : devices(objects)) {
        const SeenDevice s = seen(*o);
        if (!wanted.empty() ? lower(s.address) == wanted : s.heart_rate) return o;
      }
      return nullptr;
    };
    search(bus, adapter, kFindSeconds, [&] {
      objects = bus.objects();
      return found() != nullptr;
    });
    objects = bus.objects();
    chosen = found();
    if (!chosen) {
      if (!wanted.empty()) {
        throw BleError("no Bluetooth device with the address " + address + " was found in " +
                       std::to_string(kFindSeconds) + " s of searching; seen: " +
                       describe_seen(objects) + ". Put the strap on (it wakes up on moist skin) and "
                       "bring it near");
      }
      throw BleError("no heart-rate strap was found in " + std::to_string(kFindSeconds) +
                     " s of searching; seen: " + describe_seen(objects) +
                     ". Put the strap on (it wakes up on moist skin) and bring it near, or name "
                     "it with --sensor=ble:ADDRESS");
    }
  }
  bus.device_path = chosen->path;
  {
    const SeenDevice s = seen(*chosen);
    address_ = s.address;
    name_ = s.name;
  }
  const std::string who = address_ + (name_.empty() ? "" : " (" + name_ + ")");

  if (!bus.device_flag("Connected")) {
    try {
      sd_bus_message_unref(bus.call(bus.device_path, kDeviceIface, "Connect", "connecting"));
    } catch (const BleError& e) {
      throw BleError("cannot connect to the strap " + who + ": " + e.what() +
                     ". Is it worn and in reach?");
    }
    bus.we_connected = true;
  }
  // From here on a fault must not leave the strap connected by us.
  try {
    const int64_t until = now_ns() + int64_t{kResolveSeconds} * 1'000'000'000;
    while (!bus.device_flag("ServicesResolved")) {
      if (!bus.device_flag("Connected")) throw BleError("the strap " + who + " disconnected at once");
      if (now_ns() > until) {
        throw BleError("BlueZ did not resolve the services of " + who + " within " +
                       std::to_string(kResolveSeconds) + " s");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    objects = bus.objects();
    std::string service;
    for (const Object& o : objects) {
      const Properties* p = o.find(kServiceIface);
      if (p && text_of(*p, "Device") == bus.device_path && lower(text_of(*p, "UUID")) == kHeartRateService) {
        service = o.path;
      }
    }
    for (const Object& o : objects) {
      const Properties* p = o.find(kCharIface);
      if (!service.empty() && p && text_of(*p, "Service") == service &&
          lower(text_of(*p, "UUID")) == kHeartRateMeasurement) {
        bus.char_path = o.path;
      }
    }
    if (bus.char_path.empty()) {
      throw BleError("the device " + who +
                     " does not offer the Heart Rate Service (0x180D) with its Heart Rate "
                     "Measurement; it is no heart-rate strap");
    }

    // Watch for the strap going away before asking for notifications, so
    // that nothing falls between the two.
    const auto on_device = [](sd_bus_message* m, void* self, sd_bus_error*) -> int {
      const char* iface = nullptr;
      if (sd_bus_message_read(m, "s", &iface) < 0) return 0;
      Properties changed;
      if (read_properties(m, changed) < 0) return 0;
      const Value* connected = property(changed, "Connected");
      if (connected && !connected->flag) {
        static_cast<Strap*>(self)->end("Пульсометр отключился", "the strap disconnected (out of reach, or its battery is flat)");
      }
      return 0;
    };
    const auto on_char = [](sd_bus_message* m, void* self, sd_bus_error*) -> int {
      const char* iface = nullptr;
      if (sd_bus_message_read(m, "s", &iface) < 0) return 0;
      Properties changed;
      if (read_properties(m, changed) < 0) return 0;
      if (const Value* value = property(changed, "Value")) {
        static_cast<Strap*>(self)->take_value(value->bytes.data(), value->bytes.size());
      }
      return 0;
    };
    const auto on_owner = [](sd_bus_message* m, void* self, sd_bus_error*) -> int {
      const char *name = nullptr, *before = nullptr, *after = nullptr;
      if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
      if (name && std::strcmp(name, kBluez) == 0 && after && *after == '\0') {
        static_cast<Strap*>(self)->end("Служба Bluetooth остановлена", "the Bluetooth service (bluetoothd) stopped");
      }
      return 0;
    };
    const auto match = [&](const char* sender, const char* path, const char* iface,
                           const char* member, sd_bus_message_handler_t handler) {
      sd_bus_slot* slot = nullptr;
      const int r = sd_bus_match_signal(bus.bus, &slot, sender, path, iface, member, handler, this);
      if (r < 0) throw BleError(std::string("cannot watch the strap: ") + std::strerror(-r));
      bus.slots.push_back(slot);
    };
    match(kBluez, bus.device_path.c_str(), kPropsIface, "PropertiesChanged", on_device);
    match("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameOwnerChanged", on_owner);

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.bus, kBluez, bus.char_path.c_str(), kCharIface, "AcquireNotify",
                               &error, &reply, "a{sv}", 0);
    if (r >= 0) {
      int fd = -1;
      uint16_t mtu = 0;
      r = sd_bus_message_read(reply, "hq", &fd, &mtu);
      if (r >= 0) bus.notify_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      bus.mtu = mtu;
      sd_bus_message_unref(reply);
    }
    sd_bus_error_free(&error);
    if (bus.notify_fd >= 0) {
      how_subscribed_ = "AcquireNotify";
    } else {
      match(kBluez, bus.char_path.c_str(), kPropsIface, "PropertiesChanged", on_char);
      sd_bus_message_unref(
          bus.call(bus.char_path, kCharIface, "StartNotify", "asking for heart-rate notifications"));
      bus.started_notify = true;
      how_subscribed_ = "StartNotify";
    }
  } catch (...) {
    if (bus.we_connected) bus.call_quietly(bus.device_path, kDeviceIface, "Disconnect");
    throw;
  }

  last_beat_ns_ = now_ns();
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { worker(); });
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
  BusConnection& bus = *bus_;
  // Leave the strap as it was found: no notifications for us, and no
  // connection unless it was connected already. The strap may be gone, so
  // failures are of no interest here.
  if (bus.notify_fd >= 0) {
    ::close(bus.notify_fd);
    bus.notify_fd = -1;
  }
  if (bus.started_notify) bus.call_quietly(bus.char_path, kCharIface, "StopNotify");
  if (bus.we_connected) bus.call_quietly(bus.device_path, kDeviceIface, "Disconnect");
}

void Strap::worker() {
  BusConnection& bus = *bus_;
  std::vector<uint8_t> packet(std::max<size_t>(bus.mtu, 512));
  for (;;) {
    int r = 0;
    while ((r = sd_bus_process(bus.bus, nullptr)) > 0) {
    }
    if (r < 0) {
      end("Связь с системной шиной потеряна", "the connection to the system bus was lost");
      return;
    }
    pollfd fds[3] = {
        {sd_bus_get_fd(bus.bus), static_cast<short>(sd_bus_get_events(bus.bus)), 0},
        {stop_fd_, POLLIN, 0},
        {bus.notify_fd, POLLIN, 0},
    };
    if (::poll(fds, bus.notify_fd >= 0 ? 3 : 2, 100) < 0) continue;
    if (fds[1].revents != 0) return;
    if (bus.notify_fd >= 0 && fds[2].revents != 0 && !read_notification(fds[2].revents, packet)) {
      // BlueZ closes the socket when the strap goes.
      ::close(bus.notify_fd);
      bus.notify_fd = -1;
      end("Пульсометр отключился", "the strap disconnected (out of reach, or its battery is flat)");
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
  const auto m = parse_heart_rate(std::span<const uint8_t>(bytes, size));
  if (!m) {
    ++malformed_;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (const bool lost = m->contact == SkinContact::lost; lost != contact_lost_) {
      contact_lost_ = lost;
      ++contact_changes_;
    }
    if (m->rr_1024.empty()) {
      ++without_rr_;
    } else {
      ever_rr_ = true;
      for (const uint16_t rr : m->rr_1024) {
        const int ms = rr_to_ms(rr);
        if (ms < kShortestInterval_ms) {
          ++too_short_;
          continue;
        }
        beats_.push_back(ms);
        to_play_.push_back(ms);
      }
      while (to_play_.size() > kMaxPlayLag) to_play_.pop_front();
    }
  }
  arrived_.notify_all();
}

void Strap::report_contact() {
  std::function<void(bool, uint64_t)> hook;
  bool lost = false;
  uint64_t changes = 0;
  const int64_t now = now_ns();
  {
    std::lock_guard lock(mutex_);
    changes = contact_changes_ - contact_told_;
    if (changes == 0 || !contact_hook_) return;
    if (contact_told_ns_ != 0 && now - contact_told_ns_ < int64_t{kContactReport_ms} * 1'000'000) {
      return;
    }
    lost = contact_lost_;
    contact_told_ = contact_changes_;
    contact_told_ns_ = now;
    hook = contact_hook_;
  }
  hook(lost, changes);
}

void Strap::end(std::string problem, std::string problem_en) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    end_problem_ = std::move(problem);
    end_problem_en_ = std::move(problem_en);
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
  if (now >= play_end_ns_ && !to_play_.empty()) {
    // The next beat follows the one before without a gap while the strap
    // keeps up; after a pause it starts now.
    const int64_t start = now - play_end_ns_ > 1'000'000'000 ? now : play_end_ns_;
    const int64_t rr_ns = int64_t{to_play_.front()} * 1'000'000;
    to_play_.pop_front();
    play_high_end_ns_ = start + rr_ns / 3;
    play_end_ns_ = start + rr_ns;
  }
  return now < play_high_end_ns_ && now < play_end_ns_ ? kPulseBit : 0;
}

std::string Strap::describe() const {
  return "Bluetooth heart-rate strap " + address_ + (name_.empty() ? "" : " (" + name_ + ")") +
         ", notifications by " + how_subscribed_;
}

sensor::BeatWait Strap::ended_wait() const {
  sensor::BeatWait wait;
  wait.kind = sensor::BeatWait::Kind::ended;
  wait.problem = end_problem_;
  wait.problem_en = end_problem_en_;
  return wait;
}

std::optional<sensor::BeatWait> Strap::gone() const {
  std::lock_guard lock(mutex_);
  if (!ended_) return std::nullopt;
  return ended_wait();
}

void Strap::start_beats() {
  std::lock_guard lock(mutex_);
  beats_.clear();
  malformed_ = 0;
  too_short_ = 0;
  last_beat_ns_ = now_ns();
}

sensor::BeatWait Strap::next_beat(int timeout_ms) {
  report_contact();
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return !beats_.empty() || ended_; });
  sensor::BeatWait wait;
  if (!beats_.empty()) {
    wait.kind = sensor::BeatWait::Kind::beat;
    wait.rr_ms = beats_.front();
    beats_.pop_front();
    last_beat_ns_ = now_ns();
    return wait;
  }
  if (ended_) return ended_wait();
  if (now_ns() - last_beat_ns_ > kSilence_ns) {
    wait.kind = sensor::BeatWait::Kind::ended;
    if (!ever_rr_ && without_rr_ > 0) {
      wait.problem =
          "Пульсометр передаёт частоту пульса, но не интервалы RR: для записи нужен пульсометр, "
          "передающий интервалы RR";
      wait.problem_en =
          "the strap sends its heart rate but no RR intervals; recording needs a strap that sends "
          "RR intervals";
    } else {
      wait.problem = "Пульсометр молчит: нет интервалов RR в течение 5 с";
      wait.problem_en = "the strap is silent: no RR interval for 5 s";
    }
  }
  return wait;
}

}  // namespace sensor::ble
