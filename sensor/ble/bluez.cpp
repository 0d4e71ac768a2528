// The BlueZ client: everything that is asked of BlueZ before a strap is
// subscribed to, and the list of the straps in reach. Each call is a plain
// method call on the caller's thread, so that each fault becomes one
// BleError with a message of its own before the program starts.

#include "sensor/ble/bluez.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/result.h"
#include "base/names.h"
#include "platform/modules/module.h"

namespace sensor::ble {

namespace {

// A search for a strap to record from ends as soon as one is seen; only
// when none comes does it last this long.
constexpr int kFindSeconds = 10;

// Read from the steady clock, so a change of the system's date cannot lengthen or cut short a
// search. Only the difference between two readings means anything.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Addresses and UUIDs are compared in lower case, as BlueZ writes them in
// either.
std::string lower(std::string_view text) { return base::ascii_lower(text); }

// The pointer leads into `props` and lasts no longer than it does. Null stands for a property that
// the object does not have, which the three readers below turn into an empty text, false or no
// match.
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
// Only the entries of the list are lowered, so `item` must come in lower case already, as
// kHeartRateService does.
bool lists(const Properties& props, const char* name, const std::string& item) {
  const Value* v = property(props, name);
  if (!v) return false;
  return std::any_of(v->list.begin(), v->list.end(), [&](const std::string& s) { return lower(s) == item; });
}

// What a failed call means for the user.
std::string explain(const BusError& error, const std::string& what) {
  // Either name means that nobody on the bus answers for org.bluez, so the advice is to start the
  // service instead of repeating the bus's own words.
  if (error.name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      error.name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return "the Bluetooth service (BlueZ, org.bluez) is not running on the system bus; start it "
           "with 'sudo systemctl start bluetooth' (Debian package bluez)";
  }
  if (error.name == "org.freedesktop.DBus.Error.AccessDenied") {
    return "the system bus's policy refuses access to BlueZ (org.bluez): " +
           (error.message.empty() ? std::string("access denied") : error.message) +
           "; on Debian the policy in /etc/dbus-1/system.d/bluetooth.conf lets the group "
           "'bluetooth' use it: 'sudo usermod -aG bluetooth $USER', then log in again";
  }
  // For example, `what` "connecting" with the name "N" and the message "M" gives "connecting
  // failed: N: M". With both empty, the text of the error code is all that follows the colon.
  std::string text = what + " failed: ";
  if (!error.name.empty()) text += error.name + ": ";
  text += error.message.empty() ? base::reason(error.code) : error.message;
  return text;
}

// Loads the module of the bus and connects.
std::unique_ptr<SystemBus> open_system_bus() {
  const base::Result<void*> module = platform::load_module(BEAT_BLUEZ_MODULE_NAME, "Bluetooth module",
                                                           kBusModuleVersionSymbol, kBusModuleOpenSymbol);
  if (!module.ok()) {
    throw BleError("Bluetooth straps cannot be used: " + module.error().text +
                   "; a strap needs it and libsystemd (Debian package libsystemd0), which the "
                   "other sensors do not");
  }
  int error = 0;
  // The module's entry point comes as an untyped pointer and is called at once. A null bus means
  // that the connection failed, with the cause in `error`.
  std::unique_ptr<SystemBus> bus(reinterpret_cast<BusModuleOpen*>(module.value())(error));
  if (!bus) {
    throw BleError(std::string("cannot reach the system bus (") + base::reason(error) +
                   "); Bluetooth straps are reached through BlueZ on the system bus, which "
                   "the package dbus provides");
  }
  return bus;
}

// Only for the messages of a failed search: one device A named N and a nameless B that offers no
// heart rate read "A (N), B without the Heart Rate Service".
std::string describe_seen(const std::vector<Object>& objects) {
  std::string text;
  for (const Object* o : devices(objects)) {
    const SeenDevice s = seen(*o);
    text += (text.empty() ? "" : ", ") + s.address + (s.name.empty() ? "" : " (" + s.name + ")");
    if (!s.heart_rate) text += " without the Heart Rate Service";
  }
  return text.empty() ? "no device at all" : text;
}

// The first device of `objects` that `wanted` names (a lowered address), or
// for none a strap that `connected_only` or not.
const Object* pick(const std::vector<Object>& objects, const std::string& wanted, bool connected_only) {
  for (const Object* o : devices(objects)) {
    const SeenDevice s = seen(*o);
    // With an address given, the address alone decides: neither the service nor `connected_only`
    // is looked at, so a named device that BlueZ already lists is taken without a search. Without
    // one, the device must offer the Heart Rate Service, and be connected too if `connected_only`
    // is set.
    if (!wanted.empty() ? lower(s.address) == wanted : s.heart_rate && (s.connected || !connected_only)) {
      return o;
    }
  }
  return nullptr;
}

}  // namespace

// The pointers lead into `objects`, so the vector must outlive them and stay unchanged; a
// temporary must not be passed if the result is kept.
std::vector<const Object*> devices(const std::vector<Object>& objects) {
  std::vector<const Object*> out;
  for (const Object& o : objects) {
    if (o.find(kDeviceIface)) out.push_back(&o);
  }
  return out;
}

// `device` must have the device interface, as everything that devices() returns does: the result
// of find() is dereferenced unchecked.
SeenDevice seen(const Object& device) {
  const Properties& d = *device.find(kDeviceIface);
  SeenDevice s;
  s.address = text_of(d, "Address");
  s.name = text_of(d, "Name");
  if (s.name.empty()) s.name = text_of(d, "Alias");
  s.heart_rate = lists(d, "UUIDs", kHeartRateService);
  s.connected = flag_of(d, "Connected");
  return s;
}

// A failed connection throws here, so a Bluez that exists has a bus and the methods use `bus_`
// without a check.
Bluez::Bluez() : bus_(open_system_bus()) {}
Bluez::~Bluez() = default;

std::vector<Object> Bluez::objects() {
  std::vector<Object> out;
  // A BusResult that tests true holds a failure. Each call asks BlueZ anew, so the list is a
  // snapshot that does not follow later changes.
  if (const BusResult failed = bus_->objects(out)) {
    // A reply did come but could not be read, so explain()'s advice about a stopped service or
    // refused access would mislead.
    if (failed->bad_reply) {
      throw BleError(std::string("BlueZ's list of devices cannot be read: ") + base::reason(failed->code));
    }
    throw BleError(explain(*failed, "asking BlueZ for its devices"));
  }
  return out;
}

void Bluez::call(const std::string& path, const char* iface, const char* member, const char* what) {
  if (const BusResult failed = bus_->call(path, iface, member)) throw BleError(explain(*failed, what));
}

// Used from a destructor in search(), where a thrown BleError could end the program; hence the
// failure is dropped instead of passing through call().
void Bluez::call_quietly(const std::string& path, const char* iface, const char* member) {
  (void)bus_->call(path, iface, member);
}

bool Bluez::device_flag(const std::string& path, const char* name) {
  bool value = false;
  if (const BusResult failed = bus_->flag(path, kDeviceIface, name, value)) {
    throw BleError(explain(*failed, std::string("reading the strap's ") + name));
  }
  return value;
}

std::string Bluez::usable_adapter(const std::vector<Object>& objects) const {
  const Object* first = nullptr;
  for (const Object& o : objects) {
    if (o.find(kAdapterIface)) {
      first = &o;
      // The first powered adapter wins, even when others that are switched off come before it.
      if (flag_of(*o.find(kAdapterIface), "Powered")) return o.path;
    }
  }
  if (!first) {
    throw BleError(
        "no Bluetooth adapter: BlueZ knows none; plug one in, or unblock it with 'rfkill unblock "
        "bluetooth'");
  }
  // The last part of the path is the adapter's short name: "/org/bluez/hci0" gives "hci0".
  throw BleError("the Bluetooth adapter " + first->path.substr(first->path.rfind('/') + 1) +
                 " is switched off; switch it on with 'bluetoothctl power on'");
}

void Bluez::search(const std::string& adapter, int seconds, const std::function<bool()>& done) {
  // A filter is only a narrowing: where BlueZ refuses it the search still
  // finds the straps, among other devices.
  Value uuids;
  // `type` is the D-Bus signature of the value: "as" is an array of strings, "s" below a single
  // string.
  uuids.type = "as";
  uuids.list = {kHeartRateService};
  Value transport;
  transport.type = "s";
  transport.text = "le";
  const Options filter{{"UUIDs", uuids}, {"Transport", transport}};
  (void)bus_->call(adapter, kAdapterIface, "SetDiscoveryFilter", &filter);

  // This comes before `stop` is made: if it throws, no discovery was started and none is stopped.
  // Afterwards `stop` ends the discovery on each way out, including an exception from `done`.
  call(adapter, kAdapterIface, "StartDiscovery", "starting a search");
  struct Stop {
    Bluez& bluez;
    const std::string& adapter;
    ~Stop() { bluez.call_quietly(adapter, kAdapterIface, "StopDiscovery"); }
  } stop{*this, adapter};
  // Widened before multiplying: 5 s is 5,000,000,000 ns, more than a 32-bit int holds.
  const int64_t until = now_ns() + int64_t{seconds} * 1'000'000'000;
  while (now_ns() < until) {
    // Asked before each sleep but not after the last one, so a device that appears in the final
    // quarter second is for the caller to look for.
    if (done()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

FoundDevice Bluez::find_strap(const std::string& address) {
  std::vector<Object> objects = this->objects();
  // Checked before any strap is chosen, so a missing or unpowered adapter is reported as such and
  // not as a strap that was not found.
  const std::string adapter = usable_adapter(objects);
  const std::string wanted = lower(address);
  const Object* chosen = pick(objects, wanted, true);
  if (!chosen) {
    // A strap seen in this search is in reach now; one merely remembered by
    // BlueZ from another day may not be.
    search(adapter, kFindSeconds, [&] {
      // Replacing the list would leave earlier pointers into it dangling; `chosen` is still null
      // here, so none is held.
      objects = this->objects();
      return pick(objects, wanted, false) != nullptr;
    });
    // One more look after the search, which may have run out between two askings. `chosen` then
    // points into this last list, which is not replaced again.
    objects = this->objects();
    chosen = pick(objects, wanted, false);
  }
  if (!chosen && !wanted.empty()) {
    throw BleError("no Bluetooth device with the address " + address + " was found in " +
                   std::to_string(kFindSeconds) + " s of searching; seen: " + describe_seen(objects) +
                   ". Put the strap on (it wakes up on moist skin) and bring it near");
  }
  if (!chosen) {
    throw BleError("no heart-rate strap was found in " + std::to_string(kFindSeconds) +
                   " s of searching; seen: " + describe_seen(objects) +
                   ". Put the strap on (it wakes up on moist skin) and bring it near, or name "
                   "it with --sensor=ble:ADDRESS");
  }
  // Both parts are copies, so the result outlives the local list.
  return {chosen->path, seen(*chosen)};
}

// Two passes, because the objects may come in any order: the first finds the device's heart-rate
// service, the second the characteristic that names that service as its parent. The links are
// object paths, compared exactly, while UUIDs are lowered first.
std::string Bluez::heart_rate_measurement(const std::string& path) {
  const std::vector<Object> objects = this->objects();
  std::string service;
  for (const Object& o : objects) {
    const Properties* p = o.find(kServiceIface);
    if (p && text_of(*p, "Device") == path && lower(text_of(*p, "UUID")) == kHeartRateService) {
      service = o.path;
    }
  }
  std::string measurement;
  for (const Object& o : objects) {
    const Properties* p = o.find(kCharIface);
    // Without the check for an empty `service`, a characteristic that lacks the "Service" property
    // would match a device that has no such service, as both texts would be empty.
    if (!service.empty() && p && text_of(*p, "Service") == service &&
        lower(text_of(*p, "UUID")) == kHeartRateMeasurement) {
      measurement = o.path;
    }
  }
  return measurement;
}

std::vector<SeenDevice> list_straps() {
  Bluez bluez;
  const std::string adapter = bluez.usable_adapter(bluez.objects());
  // `done` never agrees, so the search runs its full time and can gather several straps instead of
  // stopping at the first.
  bluez.search(adapter, kSearchSeconds, [] { return false; });
  std::vector<SeenDevice> out;
  // Kept in a variable because devices() returns pointers into it.
  const std::vector<Object> objects = bluez.objects();
  for (const Object* o : devices(objects)) {
    SeenDevice s = seen(*o);
    if (s.heart_rate) out.push_back(std::move(s));
  }
  // Sorted by address, so the order shown does not depend on the order in which BlueZ lists its
  // objects.
  std::sort(out.begin(), out.end(),
            [](const SeenDevice& a, const SeenDevice& b) { return a.address < b.address; });
  return out;
}

}  // namespace sensor::ble
