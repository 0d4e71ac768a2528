#include "sensor/choice.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "sensor/serial/kit.h"

namespace sensor {

namespace {

// A Bluetooth device address: six pairs of hex digits joined by colons.
bool bluetooth_address(std::string_view text) {
  if (text.size() != 17) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = i % 3 == 2 ? c == ':' : std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) return false;
  }
  return true;
}

// Every kind of --sensor, as the help and the messages name it. A kind
// added here is parsed below and named in every message that lists them.
struct SensorForm {
  std::string_view kind;
  Choice::Kind choice;
  std::string_view form;
};
constexpr SensorForm kSensorForms[] = {
    {"parport", Choice::Kind::parport, "parport[:DEV]"},
    {"ioport", Choice::Kind::ioport, "ioport[:ADDR]"},
    {"sim", Choice::Kind::simulated, "sim[:FILE]"},
    {"ble", Choice::Kind::bluetooth, "ble[:ADDRESS]"},
    {"serial", Choice::Kind::serial, "serial[:DEVICE[,BAUD]]"},
};

// What --sensor takes, for the message about a value it cannot use: a
// mistyped strap address or speed gets its own hint; otherwise every form
// is listed.
std::string sensor_expected(const std::string& value) {
  if (value.rfind("ble:", 0) == 0) return "ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01";
  if (value.rfind("serial:", 0) != 0) return sensor_forms();
  std::string expected = "serial:DEVICE or serial:DEVICE,BAUD with a baud rate of";
  for (const int baud : kSerialBauds)
    expected += (baud == kSerialBauds[0] ? " " : ", ") + std::to_string(baud);
  return expected;
}

// serial:DEVICE[,BAUD]. The speed follows the last comma; a device's name
// may hold commas of its own only when a speed is given after them.
bool take_serial(std::string_view argument, Choice& choice) {
  choice.path = argument;
  const auto comma = argument.rfind(',');
  if (comma == std::string_view::npos) return true;
  choice.path = argument.substr(0, comma);
  const auto baud = base::parse_number(argument.substr(comma + 1), 1, 100'000'000);
  if (!baud || choice.path.empty() ||
      std::find(std::begin(kSerialBauds), std::end(kSerialBauds), *baud) == std::end(kSerialBauds)) {
    return false;
  }
  choice.baud = static_cast<int>(*baud);
  return true;
}

}  // namespace

std::string sensor_forms() {
  std::string forms;
  const size_t n = std::size(kSensorForms);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) forms += i + 1 == n ? " or " : ", ";
    forms += kSensorForms[i].form;
  }
  return forms;
}

std::optional<Choice> parse_choice(std::string_view text) {
  const auto colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const bool has_argument = colon != std::string_view::npos;
  const std::string_view argument = has_argument ? text.substr(colon + 1) : std::string_view();
  if (has_argument && argument.empty()) return std::nullopt;
  const auto known = std::find_if(std::begin(kSensorForms), std::end(kSensorForms),
                                  [kind](const SensorForm& f) { return f.kind == kind; });
  if (known == std::end(kSensorForms)) return std::nullopt;
  Choice choice;
  choice.kind = known->choice;
  switch (choice.kind) {
    case Choice::Kind::parport:
    case Choice::Kind::simulated: choice.path = argument; break;
    case Choice::Kind::bluetooth:
      // The address holds colons of its own.
      choice.path = argument;
      if (has_argument && !bluetooth_address(choice.path)) return std::nullopt;
      break;
    case Choice::Kind::serial:
      if (!take_serial(argument, choice)) return std::nullopt;
      break;
    case Choice::Kind::ioport:
      if (has_argument) {
        const auto address = base::parse_number(argument, 0, 0xFFFF, /*allow_hex=*/true);
        if (!address) return std::nullopt;
        choice.address = static_cast<int>(*address);
      }
      break;
    case Choice::Kind::automatic: return std::nullopt;
  }
  return choice;
}

std::vector<base::Option> sensor_options(Choice& chosen) {
  using Value = base::Option::Value;
  base::Option sensor{.name = "sensor",
                      .value = Value::required,
                      .value_name = "SOURCE",
                      .help = sensor_forms() +
                              " (default: parport when /dev/parport0 exists, else sim)\n"
                              "serial: a pulse kit on a USB serial port (default: " +
                              serial::kDefaultDevice + " at " + std::to_string(Choice::kDefaultBaud) +
                              " baud)",
                      .take = [&chosen](const std::optional<std::string>& value) -> base::Result<void> {
                        const std::optional<Choice> choice = parse_choice(*value);
                        if (!choice) return base::invalid_value("sensor", *value, sensor_expected(*value));
                        chosen = *choice;
                        return {};
                      }};
  base::Option list{.name = "list-sensors",
                    .help =
                        "list the serial ports that look like pulse kits and the Bluetooth heart-rate "
                        "straps in reach, and exit"};
  return {std::move(sensor), std::move(list)};
}

}  // namespace sensor
