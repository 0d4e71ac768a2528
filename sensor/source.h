#pragma once
// The choice of the recorder's status source from --sensor.

#include <memory>
#include <optional>
#include <string>

#include "platform/ports/port.h"

namespace platform {
class Clock;
struct Options;
}  // namespace platform

namespace sensor {

// Makes the status source that --sensor names (or the default: the parallel
// port when /dev/parport0 exists, else the simulated sensor). Throws
// platform::PortError, or std::runtime_error for a bad sensor file.
std::unique_ptr<platform::StatusSource> make_status_source(const platform::Options& options,
                                                           platform::Clock& clock);

// The same source, and when the default had to take the simulated sensor
// because the machine has no port, a line that says so and how to insist
// on the port.
struct SourceChoice {
  std::unique_ptr<platform::StatusSource> source;
  std::optional<std::string> notice;
};
SourceChoice choose_status_source(const platform::Options& options, platform::Clock& clock);

// The help's lines of --sensor and --list-sensors, for the program that
// reads the sensor; every kind of sensor is named.
std::string options_help();

// --list-sensors: searches for Bluetooth heart-rate straps and prints one
// line per strap in reach (its address, name, and whether it is connected)
// on standard output. Returns the exit status: 0, or kUsageStatus when
// Bluetooth cannot be used (said on standard error with `program` first).
int list_sensors(const std::string& program);

}  // namespace sensor
