#pragma once
// BlueZ, the Bluetooth service, as a client on the system bus sees it: its
// objects (adapters, devices, the services and characteristics of a
// connected device) and their properties, a search for straps, and the
// list of the straps in reach. Every failure becomes one BleError with a
// message that says what to do about it. The bus itself is the module of
// system_bus.h, loaded when the first Bluez is made.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/port.h"
#include "sensor/ble/system_bus.h"

namespace sensor::ble {

// Each fault that keeps a strap from being used, with a message that says
// what to do about it.
class BleError : public platform::PortError {
 public:
  using platform::PortError::PortError;
};

inline constexpr const char* kAdapterIface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceIface = "org.bluez.Device1";
inline constexpr const char* kServiceIface = "org.bluez.GattService1";
inline constexpr const char* kCharIface = "org.bluez.GattCharacteristic1";
inline constexpr const char* kHeartRateService = "0000180d-0000-1000-8000-00805f9b34fb";
inline constexpr const char* kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";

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

// A device of BlueZ's: its object's path, and what it says of itself.
struct FoundDevice {
  std::string path;
  SeenDevice seen;
  // "ADDRESS (NAME)", or the address alone, for messages.
  std::string who() const { return seen.address + (seen.name.empty() ? "" : " (" + seen.name + ")"); }
};

class Bluez {
 public:
  // Loads the bus module and connects to the system bus. Throws BleError.
  Bluez();
  ~Bluez();
  Bluez(const Bluez&) = delete;
  Bluez& operator=(const Bluez&) = delete;

  // The connection itself, for the watches and the thread that waits on it.
  SystemBus& bus() { return *bus_; }

  std::vector<Object> objects();
  // Calls a method without arguments; a failure throws with its meaning,
  // `what` naming the step ("connecting").
  void call(const std::string& path, const char* iface, const char* member, const char* what);
  // The same where a failure is of no interest (the cleanup).
  void call_quietly(const std::string& path, const char* iface, const char* member);
  // A boolean property of the device `path`; a failure throws.
  bool device_flag(const std::string& path, const char* name);

  // The strap to record from: the one of `address` when it is given (in any
  // letter case), else a strap that is connected already, else the first
  // that a search finds. Throws BleError when there is none.
  FoundDevice find_strap(const std::string& address);
  // The Heart Rate Measurement of the device `path`, once its services are
  // resolved; empty when it has none.
  std::string heart_rate_measurement(const std::string& path);

  // The powered adapter to search with. No adapter, or one that is off,
  // throws a fault of its own.
  std::string usable_adapter(const std::vector<Object>& objects) const;
  // Runs a discovery for the Heart Rate Service over LE; `done` is asked
  // every quarter second whether it may end early. Discovery is always
  // stopped again, so the adapter is left as it was.
  void search(const std::string& adapter, int seconds, const std::function<bool()>& done);

 private:
  std::unique_ptr<SystemBus> bus_;
};

// The devices among BlueZ's objects, and what each says of itself.
std::vector<const Object*> devices(const std::vector<Object>& objects);
SeenDevice seen(const Object& device);

}  // namespace sensor::ble
