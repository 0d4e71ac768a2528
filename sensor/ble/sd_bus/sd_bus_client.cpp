// The module beat-bluez.so: the system bus through libsystemd's sd-bus, for
// the strap's BlueZ client (see sensor/ble/system_bus.h). It is the only
// code that sees an sd-bus type, and it needs nothing of the program that
// loads it.

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <type_traits>

#include "sensor/ble/system_bus.h"

namespace sensor::ble {

namespace {

// Carries out the SystemBus interface with sd-bus: method calls to BlueZ that wait for their
// reply, and signal watches, all on one connection. Calls go through call_for_reply, which turns a
// failure into a BusError, and replies are walked container by container into Objects and
// Properties. Signals registered through match reach their handlers while process runs, on the
// thread that calls it. An empty BusResult is success, so a result that tests true is a failure.
constexpr const char* kBluez = "org.bluez";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";

// Reads the value of a variant whose contents are `sig` into `value`.
int read_value(sd_bus_message* m, const std::string& sig, Value& value) {
  int r = 0;
  // The caller has already entered the variant. Each branch must consume all of it, because sd-bus
  // refuses to leave a container with unread contents.
  value.type = sig;
  if (sig == "s" || sig == "o") {
    const char* s = nullptr;
    if ((r = sd_bus_message_read_basic(m, sig[0], &s)) < 0) return r;
    value.text = s ? s : "";
  } else if (sig == "b") {
    // sd-bus stores a boolean as an int, so a bool would be too small for what it writes.
    int b = 0;
    if ((r = sd_bus_message_read_basic(m, 'b', &b)) < 0) return r;
    value.flag = b != 0;
  } else if (sig == "as") {
    char** strv = nullptr;
    if ((r = sd_bus_message_read_strv(m, &strv)) < 0) return r;
    // The array and each string in it are allocated for the caller, so both are freed here. The
    // array may be null when it is empty.
    for (char** p = strv; p && *p; ++p) {
      value.list.emplace_back(*p);
      std::free(*p);
    }
    std::free(strv);
  } else if (sig == "ay") {
    const void* data = nullptr;
    size_t size = 0;
    // The pointer leads into the message and lasts only as long as it does, so the bytes are
    // copied out.
    if ((r = sd_bus_message_read_array(m, 'y', &data, &size)) < 0) return r;
    const auto* bytes = static_cast<const uint8_t*>(data);
    value.bytes.assign(bytes, bytes + size);
  } else {
    // A type not handled above is no error: its contents are skipped to keep the position right,
    // and the cleared type marks the value as unread.
    value.type.clear();
    if ((r = sd_bus_message_skip(m, sig.c_str())) < 0) return r;
  }
  return 0;
}

// Reads an a{sv} at the message's position.
int read_properties(sd_bus_message* m, Properties& out) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read(m, "s", &name)) < 0) return r;
    char type = 0;
    const char* contents = nullptr;
    // The peek does not move the position; it yields the variant's inner signature, which entering
    // it needs. For Connected = true it gives 'v' with contents "b", and read_value then sets the
    // flag.
    if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
    Value value;
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    if ((r = read_value(m, contents ? contents : "", value)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;  // v
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;  // e
    out[name] = std::move(value);
  }
  // The loop ends with 0 at the end of the array or with a negative error. Leaving the array gives
  // a positive result on success, so callers must test for < 0, not for != 0.
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// Reads the reply of GetManagedObjects: a{oa{sa{sv}}}.
int read_objects(sd_bus_message* reply, std::vector<Object>& out) {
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
      // Indexing creates the interface before its properties are read, so one without properties
      // is listed too.
      if ((r = read_properties(reply, object.interfaces[iface])) < 0) break;
      if ((r = sd_bus_message_exit_container(reply)) < 0) break;
    }
    // A break above leaves only the inner loop; this check keeps a half-read object out of the
    // list.
    if (r < 0) break;
    // Leaves the array of interfaces, then the object's own entry, so that the outer loop can
    // enter the next one.
    if ((r = sd_bus_message_exit_container(reply)) < 0) break;
    if ((r = sd_bus_message_exit_container(reply)) < 0) break;
    out.push_back(std::move(object));
  }
  return r;
}

// Appends `options` as an a{sv} of strings and lists of strings.
int append_options(sd_bus_message* m, const Options& options) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const auto& [name, value] : options) {
    if (r < 0) return r;
    // A list's length is known only at run time, so it is built by hand: entry, variant and array
    // are opened in that order and closed in reverse. Once a step fails, the rest are skipped and
    // r keeps the first error.
    if (value.type == "as") {
      r = sd_bus_message_open_container(m, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(m, "s", name.c_str());
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', "as");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
      for (const std::string& item : value.list) {
        if (r >= 0) r = sd_bus_message_append(m, "s", item.c_str());
      }
      if (r >= 0) r = sd_bus_message_close_container(m);  // a
      if (r >= 0) r = sd_bus_message_close_container(m);  // v
      if (r >= 0) r = sd_bus_message_close_container(m);  // e
    } else {
      r = sd_bus_message_append(m, "{sv}", name.c_str(), "s", value.text.c_str());
    }
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

// sd-bus returns a negative errno, which is stored as a positive one: -EIO becomes EIO. The name
// and message may be null when the failure has no D-Bus error behind it.
BusError failure(const sd_bus_error& error, int r) {
  BusError e;
  if (error.name) e.name = error.name;
  if (error.message) e.message = error.message;
  e.code = -r;
  return e;
}

class SdBus final : public SystemBus {
 public:
  explicit SdBus(sd_bus* bus) : bus_(bus) {}
  ~SdBus() override {
    // The slots go before the bus and before the handlers they point at, so no callback can reach
    // a destroyed handler.
    for (sd_bus_slot* s : slots_) sd_bus_slot_unref(s);
    sd_bus_flush_close_unref(bus_);
  }
  SdBus(const SdBus&) = delete;
  SdBus& operator=(const SdBus&) = delete;

  BusResult objects(std::vector<Object>& out) override {
    sd_bus_message* reply = nullptr;
    if (BusResult failed =
            call_for_reply("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, reply)) {
      return failed;
    }
    // A failed call leaves `out` as it was, while a reply that breaks off midway leaves the
    // objects read up to there.
    out.clear();
    const int r = read_objects(reply, out);
    sd_bus_message_unref(reply);
    if (r < 0) return BusError{"", "", -r, true};
    return std::nullopt;
  }

  BusResult call(const std::string& path, const char* iface, const char* member,
                 const Options* options) override {
    sd_bus_message* reply = nullptr;
    BusResult failed = call_for_reply(path, iface, member, options, reply);
    // The reply is still null if none came, which unref accepts.
    sd_bus_message_unref(reply);
    return failed;
  }

  BusResult flag(const std::string& path, const char* iface, const char* name, bool& out) override {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus_, kBluez, path.c_str(), iface, name, &error, 'b', &value);
    BusResult failed;
    if (r < 0) failed = failure(error, r);
    sd_bus_error_free(&error);
    // After a failure the value is still 0 and `out` becomes false; only the result tells that
    // from a property that is false.
    out = value != 0;
    return failed;
  }

  BusResult acquire_notify(const std::string& path, int& fd, size_t& mtu) override {
    // Empty options still send an empty a{sv}, the argument that AcquireNotify takes; a null
    // pointer would send no argument at all.
    const Options none;
    sd_bus_message* reply = nullptr;
    if (BusResult failed =
            call_for_reply(path, "org.bluez.GattCharacteristic1", "AcquireNotify", &none, reply)) {
      return failed;
    }
    int theirs = -1;
    uint16_t size = 0;
    int r = sd_bus_message_read(reply, "hq", &theirs, &size);
    // The descriptor belongs to the reply; the caller gets a copy of its own.
    if (r >= 0 && (fd = fcntl(theirs, F_DUPFD_CLOEXEC, 3)) < 0) r = -errno;
    mtu = size;
    // The copy has to exist before this, since the reply closes its own descriptor when it is
    // freed.
    sd_bus_message_unref(reply);
    if (r < 0) return BusError{"", "", -r, true};
    return std::nullopt;
  }

  BusResult watch_properties(const std::string& path,
                             std::function<void(const Properties&)> changed) override {
    return match(kBluez, path.c_str(), kPropsIface, "PropertiesChanged", on_properties,
                 Handler{std::move(changed), nullptr});
  }

  BusResult watch_bluez_gone(std::function<void()> gone) override {
    return match("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                 on_owner, Handler{nullptr, std::move(gone)});
  }

  int fd() override { return sd_bus_get_fd(bus_); }
  short events() override { return static_cast<short>(sd_bus_get_events(bus_)); }
  bool process() override {
    int r = 0;
    // One call handles at most one message, so this runs until nothing is left. It belongs before
    // a poll: messages already in sd-bus's queue do not make the descriptor readable again.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {}
    return r >= 0;
  }

 private:
  // What a signal is handed to.
  struct Handler {
    // Each watch sets one of the two, the one its callback calls; calling an empty std::function
    // would throw.
    std::function<void(const Properties&)> changed;
    std::function<void()> gone;
  };

  // A method of BlueZ; `reply` is the caller's to unref, also on failure.
  BusResult call_for_reply(const std::string& path, const char* iface, const char* member,
                           const Options* options, sd_bus_message*& reply) {
    sd_bus_message* m = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus_, &m, kBluez, path.c_str(), iface, member);
    if (r >= 0 && options != nullptr) r = append_options(m, *options);
    // A time limit of 0 selects sd-bus's default.
    if (r >= 0) r = sd_bus_call(bus_, m, 0, &error, &reply);
    BusResult failed;
    if (r < 0) failed = failure(error, r);
    sd_bus_error_free(&error);
    sd_bus_message_unref(m);
    return failed;
  }

  BusResult match(const char* sender, const char* path, const char* iface, const char* member,
                  sd_bus_message_handler_t callback, Handler handler) {
    // The list keeps each handler where the slot points at it.
    handlers_.push_back(std::move(handler));
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_match_signal(bus_, &slot, sender, path, iface, member, callback, &handlers_.back());
    if (r < 0) return BusError{"", "", -r, false};
    // The slot is kept because releasing it ends the match.
    slots_.push_back(slot);
    return std::nullopt;
  }

  static int on_properties(sd_bus_message* m, void* handler, sd_bus_error*) {
    // The interface is read only to reach the dictionary behind it: changes of any interface at
    // the path are passed on.
    const char* iface = nullptr;
    if (sd_bus_message_read(m, "s", &iface) < 0) return 0;
    Properties changed;
    if (read_properties(m, changed) < 0) return 0;
    static_cast<Handler*>(handler)->changed(changed);
    return 0;
  }

  static int on_owner(sd_bus_message* m, void* handler, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
    // The arguments are the name, its old owner and its new one. BlueZ stopping leaves no new
    // owner and calls the handler; BlueZ starting has one and is ignored.
    if (name && std::strcmp(name, kBluez) == 0 && after && *after == '\0') {
      static_cast<Handler*>(handler)->gone();
    }
    return 0;
  }

  sd_bus* bus_;
  std::list<Handler> handlers_;
  std::vector<sd_bus_slot*> slots_;
};

}  // namespace

}  // namespace sensor::ble

extern "C" {

const char* beat_bluez_module_version() { return BEAT_VERSION; }

// The caller owns the returned object, whose destructor closes the connection. `error` is written
// only on failure.
sensor::ble::SystemBus* beat_bluez_module_open(int& error) {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_system(&bus);
  if (r < 0) {
    error = -r;
    return nullptr;
  }
  return new sensor::ble::SdBus(bus);
}

}  // extern "C"

// A C symbol carries no parameter types, so this is what ties the exported function to the type
// declared in the header.
static_assert(std::is_same_v<decltype(beat_bluez_module_open), sensor::ble::BusModuleOpen>);
