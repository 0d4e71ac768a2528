// Which status source the recorder reads: the one --sensor names, or by
// default the first parallel port when the machine has one and the
// simulated sensor otherwise. The option's form has already been checked by
// the command-line parser; this only turns it into a source.

#include "sensor/source.h"

#include <sys/stat.h>

#include <charconv>
#include <string_view>

#include "platform/host/options.h"
#include "platform/pc/clock.h"
#include "platform/ports/parport.h"
#include "platform/ports/port.h"
#include "sensor/rr_file.h"
#include "sensor/simulated.h"

namespace sensor {

using platform::Clock;
using platform::IoportSource;
using platform::Options;
using platform::PortError;
using platform::PpdevSource;
using platform::StatusSource;

namespace {

int parse_address(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > 0xFFFF) {
    throw PortError("--sensor=ioport: '" + std::string(text) + "' is not an I/O address");
  }
  return value;
}

bool exists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

}  // namespace

std::unique_ptr<StatusSource> make_status_source(const Options& options, Clock& clock) {
  std::string notice;
  return choose_status_source(options, clock, notice);
}

std::unique_ptr<StatusSource> choose_status_source(const Options& options, Clock& clock,
                                                   std::string& notice) {
  std::string_view sensor = options.sensor;
  // A real port needs real time (below), so virtual time defaults to the
  // simulated sensor even on a machine with a port.
  if (sensor.empty()) {
    const bool port = exists(platform::kDefaultParport);
    sensor = !clock.is_virtual() && port ? "parport" : "sim";
    // In a lab whose port driver did not load, students would otherwise
    // record made-up hearts without a word.
    if (!port && !clock.is_virtual()) {
      notice = std::string("no parallel port (") + platform::kDefaultParport +
                " does not exist): the pulse comes from the simulated sensor, not from a subject; "
                "to record a subject, load the port's driver (modprobe parport_pc ppdev) and "
                "pass --sensor=parport to insist on the port";
    }
  }
  const size_t colon = sensor.find(':');
  const std::string_view kind = sensor.substr(0, colon);
  const std::string argument =
      colon == std::string_view::npos ? std::string() : std::string(sensor.substr(colon + 1));

  if (kind == "sim") {
    if (argument.empty()) {
      return std::make_unique<SimulatedSensor>(builtin_rr_series(),
                                               std::string("the built-in series ") + kBuiltinSeriesName,
                                               clock);
    }
    return std::make_unique<SimulatedSensor>(
        read_rr_file(argument, SimulatedSensor::kShortestInterval_ms), argument, clock);
  }
  if (kind != "parport" && kind != "ioport") {
    throw PortError("--sensor: unknown source '" + std::string(kind) + "'");
  }
  // A real sensor keeps real time. In virtual time the recording could not
  // tell a silent sensor from a busy one, and the delays would not wait.
  if (clock.is_virtual()) {
    throw PortError("--clock=virtual works only with the simulated sensor (--sensor=sim)");
  }
  if (kind == "parport") {
    return std::make_unique<PpdevSource>(argument.empty() ? std::string(platform::kDefaultParport) : argument);
  }
  return std::make_unique<IoportSource>(argument.empty() ? platform::kDefaultStatusAddress
                                                         : parse_address(argument));
}

}  // namespace sensor
