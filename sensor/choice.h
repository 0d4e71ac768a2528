#pragma once
// Which sensor beatrec reads, as --sensor names it: parport[:DEV],
// ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]]. The
// value is checked once, when the command line is parsed; the choice of
// source (sensor/source.h) turns it into a sensor once the clock is known.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "platform/ports/port.h"

namespace sensor {

struct Choice {
  enum class Kind { automatic, parport, ioport, simulated, bluetooth, serial };
  Kind kind = Kind::automatic;
  // parport, serial: the device; simulated: the file it plays; bluetooth:
  // the strap's address as typed; empty: the default
  std::string path;
  int address = platform::kStatusRegister;  // ioport: the status register itself (base + 1)
  int baud = kDefaultBaud;                  // serial: the port's speed
  bool operator==(const Choice&) const = default;

  static constexpr int kDefaultBaud = 115200;
};

// The speeds that serial[:DEVICE[,BAUD]] takes, the usual ones of a serial
// port, in ascending order.
inline constexpr int kSerialBauds[] = {1200,   2400,   4800,   9600,   19200,  38400,   57600,
                                       115200, 230400, 460800, 500000, 921600, 1000000, 2000000};

// A --sensor value, or nothing when it is not one of the forms above.
std::optional<Choice> parse_choice(std::string_view text);

// The forms of a --sensor value, every kind, for the help and the messages:
// "parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or
// serial[:DEVICE[,BAUD]]".
std::string sensor_forms();

// The options of a program that reads the sensor, for its table:
// --sensor, which sets `chosen`, and --list-sensors, a command line of its
// own that the program reads before the parse (see list_sensors).
std::vector<base::Option> sensor_options(Choice& chosen);

}  // namespace sensor
