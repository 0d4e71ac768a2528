#pragma once
// The way to BlueZ: the system bus, as far as the strap uses it. Its code is
// a module of its own (beat-bluez.so, on libsystemd's sd-bus, in sd_bus/)
// that is loaded only when a strap is asked for, so that every other run
// of beatrec maps nothing of libsystemd and of the libraries that it
// brings. This header is all that the program and the module share: plain
// C++ types and the module's two entry points, found by name.
//
// Every call goes to BlueZ (org.bluez). A call that fails gives its error
// instead of throwing, so that no exception has to cross from the module
// into the program; what an error means for the user is the program's to
// say (bluez.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sensor::ble {

// One property value, as far as BlueZ's interfaces are used; `type` is its
// D-Bus signature. Values of other types are read as empty ones.
struct Value {
  std::string type;
  std::string text;               // s, o
  bool flag = false;              // b
  std::vector<std::string> list;  // as
  std::vector<uint8_t> bytes;     // ay
};
using Properties = std::map<std::string, Value>;
// The one a{sv} argument of some methods, in the order given.
using Options = std::vector<std::pair<std::string, Value>>;

// One object of BlueZ's object manager, with the properties of each of its
// interfaces.
struct Object {
  std::string path;
  std::map<std::string, Properties> interfaces;
  const Properties* find(const char* iface) const {
    const auto it = interfaces.find(iface);
    return it == interfaces.end() ? nullptr : &it->second;
  }
};

// Why a call failed: the D-Bus error's name and message when the bus gave
// one (either may be empty), and the errno of the failure.
struct BusError {
  std::string name;
  std::string message;
  int code = 0;
  bool bad_reply = false;  // the call worked, but its reply could not be read
};
// Nothing when the call worked.
using BusResult = std::optional<BusError>;

// A connection to the system bus. It must not be used from two threads at
// once.
class SystemBus {
 public:
  virtual ~SystemBus() = default;

  // BlueZ's objects (GetManagedObjects of its object manager on /).
  virtual BusResult objects(std::vector<Object>& out) = 0;
  // The method `member` of `iface` on the object `path`: without arguments,
  // or with `options` as its one a{sv} (of strings and lists of strings).
  virtual BusResult call(const std::string& path, const char* iface, const char* member,
                         const Options* options = nullptr) = 0;
  // A boolean property.
  virtual BusResult flag(const std::string& path, const char* iface, const char* name, bool& out) = 0;
  // AcquireNotify of the characteristic `path`: the socket that carries its
  // notifications, one a packet (the caller owns it), and the size of the
  // largest.
  virtual BusResult acquire_notify(const std::string& path, int& fd, size_t& mtu) = 0;

  // Signals, handed to the function by process(), on its thread.
  // PropertiesChanged of the object `path`: the properties that changed.
  virtual BusResult watch_properties(const std::string& path,
                                     std::function<void(const Properties&)> changed) = 0;
  // BlueZ leaving the bus: its name has lost its owner.
  virtual BusResult watch_bluez_gone(std::function<void()> gone) = 0;

  // For a thread that waits on the bus with poll(): the descriptor and the
  // events to wait for, and the work to do when they come. process() hands
  // over every message that came; false: the connection is lost.
  virtual int fd() = 0;
  virtual short events() = 0;
  virtual bool process() = 0;
};

// const char* beat_bluez_module_version(void): the build's version.
inline constexpr const char* kBusModuleVersionSymbol = "beat_bluez_module_version";
// Connects to the system bus; the caller owns the connection. On failure it
// returns null and the errno in `error`.
inline constexpr const char* kBusModuleOpenSymbol = "beat_bluez_module_open";
using BusModuleOpen = SystemBus*(int& error);

}  // namespace sensor::ble
