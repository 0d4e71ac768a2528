// Which sensor the recorder reads: the one --sensor names, or by
// default the first parallel port when the machine has one and the
// simulated sensor otherwise. The command-line parser has already checked
// the option and made it a Choice (sensor/choice.h); this only turns it
// into a sensor.

#include "sensor/source.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "platform/pc/clock.h"
#include "platform/ports/parport.h"
#include "platform/ports/port.h"
#include "platform/text/message.h"
#include "sensor/ble/strap_sensor.h"
#include "sensor/rr_file.h"
#include "sensor/serial/kit.h"
#include "sensor/serial/ports.h"
#include "sensor/simulated.h"

namespace sensor {

using platform::Clock;
using platform::IoportSource;
using platform::PortError;
using platform::PpdevSource;
using platform::StatusSource;

namespace {

static_assert(BeatSource::kShortestInterval_ms == SimulatedSensor::kShortestInterval_ms,
              "a record from a strap must hold only intervals that the simulated sensor's files may");

bool exists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// The lines of a sensor wired to the port.
std::unique_ptr<Sensor> on_port(std::unique_ptr<StatusSource> lines) {
  return std::make_unique<PortSensor>(std::move(lines));
}

// The sensor of a choice that is no longer automatic.
std::unique_ptr<Sensor> make_chosen(const Choice& choice, Clock& clock) {
  using Kind = Choice::Kind;
  if (choice.kind == Kind::simulated) {
    if (choice.path.empty()) {
      return on_port(std::make_unique<SimulatedSensor>(
          builtin_rr_series(), std::string("the built-in series ") + kBuiltinSeriesName, clock));
    }
    return on_port(
        std::make_unique<SimulatedSensor>(read_rr_file(choice.path, SimulatedSensor::kShortestInterval_ms,
                                                       SimulatedSensor::kLongestInterval_ms),
                                          choice.path, clock));
  }
  // A real sensor keeps real time. In virtual time the recording could not
  // tell a silent sensor from a busy one, and the delays would not wait.
  if (clock.is_virtual()) {
    throw PortError("--clock=virtual works only with the simulated sensor (--sensor=sim)");
  }
  if (choice.kind == Kind::bluetooth) return std::make_unique<ble::StrapSensor>(choice.path);
  if (choice.kind == Kind::serial) {
    return std::make_unique<serial::Kit>(choice.path.empty() ? serial::kDefaultDevice : choice.path,
                                         choice.baud);
  }
  if (choice.kind == Kind::parport) {
    const std::string device = choice.path.empty() ? platform::kDefaultParport : choice.path;
    return on_port(std::make_unique<PpdevSource>(device));
  }
  return on_port(std::make_unique<IoportSource>(choice.address));
}

}  // namespace

std::unique_ptr<Sensor> make_sensor(const Choice& choice, Clock& clock) {
  return choose_sensor(choice, clock).sensor;
}

SensorChoice choose_sensor(const Choice& chosen, Clock& clock) {
  using Kind = Choice::Kind;
  Choice choice = chosen;
  std::optional<std::string> notice;
  // A real port needs real time (see make_chosen), so virtual time defaults
  // to the simulated sensor even on a machine with a port.
  if (choice.kind == Kind::automatic) {
    const bool port = exists(platform::kDefaultParport);
    choice.kind = !clock.is_virtual() && port ? Kind::parport : Kind::simulated;
    // In a lab whose port driver did not load, students would otherwise
    // record made-up hearts without a word.
    if (!port && !clock.is_virtual()) {
      notice = std::string("no parallel port (") + platform::kDefaultParport +
               " does not exist): the pulse comes from the simulated sensor, not from a subject; "
               "to record a subject, load the port's driver (modprobe parport_pc ppdev) and "
               "pass --sensor=parport to insist on the port";
    }
  }
  return {make_chosen(choice, clock), notice};
}

int list_sensors(const std::string& program) {
  // The ports need no search: they come first, and stay listed when
  // Bluetooth cannot be used.
  const std::vector<serial::KitPort> ports = serial::kit_ports();
  for (const serial::KitPort& port : ports) {
    const std::string line =
        platform::printable(port.path) + "  (serial port " + platform::printable(port.device) + ")\n";
    std::fputs(line.c_str(), stdout);
  }
  std::fflush(stdout);
  std::vector<ble::SeenDevice> straps;
  try {
    straps = ble::list_straps();
  } catch (const ble::BleError& e) {
    platform::say(program, e.what());
    return ports.empty() ? base::kUsageStatus : 0;
  }
  for (const ble::SeenDevice& s : straps) {
    // A device names itself over the air: its name is shown, never obeyed
    // by the terminal.
    const std::string line = s.address + "  " + (s.name.empty() ? "(no name)" : platform::printable(s.name)) +
                             (s.connected ? "  (connected)" : "") + "\n";
    std::fputs(line.c_str(), stdout);
  }
  std::fflush(stdout);
  if (straps.empty()) {
    platform::say(program, "no heart-rate strap in reach after " + std::to_string(ble::kSearchSeconds) +
                               " s of searching; put one on (it wakes up on moist skin) and try "
                               "again");
  }
  return 0;
}

}  // namespace sensor
