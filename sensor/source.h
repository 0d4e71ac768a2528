#pragma once
// The recorder's sensor, made from the --sensor that the command line chose.

#include <memory>
#include <optional>
#include <string>

#include "sensor/choice.h"
#include "sensor/sensor.h"

namespace platform {
class Clock;
}  // namespace platform

namespace sensor {

// Makes the sensor that --sensor names (or the default: the parallel port
// when /dev/parport0 exists, else the simulated sensor). Throws
// platform::PortError, or std::runtime_error for a bad sensor file.
std::unique_ptr<Sensor> make_sensor(const Choice& choice, platform::Clock& clock);

// The same sensor, and when the default had to take the simulated sensor
// because the machine has no port, a line that says so and how to insist
// on the port.
struct SensorChoice {
  std::unique_ptr<Sensor> sensor;
  std::optional<std::string> notice;
};
SensorChoice choose_sensor(const Choice& choice, platform::Clock& clock);

// --list-sensors: prints one line per serial port that looks like a pulse
// kit's board (its path under /dev/serial/by-id/ and the device it stands
// for), then searches for Bluetooth heart-rate straps and prints one line
// per strap in reach (its address, name, and whether it is connected), on
// standard output. Returns the exit status: 0, or kUsageStatus when
// Bluetooth cannot be used and no serial port was listed (said on standard
// error with `program` first).
int list_sensors(const std::string& program);

}  // namespace sensor
