// The platform's command line. Every option has the form --name or
// --name=value; anything else is refused with one line that names the
// offending argument, so that a typing mistake never silently runs the
// program in another way than the user asked for.

#include "platform/host/options.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "base/result.h"

namespace platform {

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

ParseResult fail(std::string message) { return ParseResult{std::nullopt, std::move(message)}; }

std::string invalid(std::string_view name, std::string_view value, std::string_view expected) {
  return "invalid value '" + std::string(value) + "' for --" + std::string(name) + " (expected " +
         std::string(expected) + ")";
}

// What --sensor takes, for the message about a value it cannot use: a
// mistyped strap address or speed gets its own hint; otherwise every form
// is listed.
std::string sensor_expected(const std::string& value) {
  if (value.rfind("ble:", 0) == 0) return "ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01";
  if (value.rfind("serial:", 0) != 0) return sensor_forms();
  std::string expected = "serial:DEVICE or serial:DEVICE,BAUD with a baud rate of";
  for (const int baud : kSerialBauds) expected += (baud == kSerialBauds[0] ? " " : ", ") + std::to_string(baud);
  return expected;
}

// Sets the option `name` that takes a value from `value`; the message when
// the value cannot be used.
base::Result<void> take_value(Options& options, const std::string& name, const std::string& value) {
  using base::Error;
  if (name == "display") {
    if (value == "window") {
      options.display = DisplayKind::window;
    } else if (value == "headless") {
      options.display = DisplayKind::headless;
    } else {
      return Error::from_text(invalid(name, value, "window or headless"));
    }
  } else if (name == "scale") {
    const auto n = parse_number(value, 1, 16, /*allow_hex=*/false);
    if (!n) return Error::from_text(invalid(name, value, "a whole number from 1 to 16"));
    options.scale = static_cast<int>(*n);
  } else if (name == "clock") {
    if (value == "real") {
      options.clock = ClockKind::real;
    } else if (value == "virtual") {
      options.clock = ClockKind::virtual_time;
    } else {
      return Error::from_text(invalid(name, value, "real or virtual"));
    }
  } else if (name == "sensor") {
    const std::optional<PortChoice> choice = parse_port_choice(value);
    if (!choice) return Error::from_text(invalid(name, value, sensor_expected(value)));
    options.sensor = *choice;
  } else {
    // The three that name a file or a folder: only an empty name is
    // wrong here; whether it can be used is found out when it is used.
    if (value.empty()) return Error::from_text("option '--" + name + "' needs a non-empty value");
    if (name == "screenshot") options.screenshot = value;
    if (name == "drive-c") options.drive_c = value;
    if (name == "font-dir") options.font_dir = value;
  }
  return {};
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args, bool reads_port) {
  Options options;
  for (const std::string& arg : args) {
    // The two short forms that every program understands.
    if (arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "-V") {
      options.version = true;
      continue;
    }
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      return fail(arg.size() > 1 && arg[0] == '-' ? "unknown option '" + arg + "'"
                                                  : "unexpected argument '" + arg + "'");
    }
    const auto eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const bool has_value = eq != std::string::npos;
    const std::string value = has_value ? arg.substr(eq + 1) : std::string();

    // --records may stand alone (the default records folder) or name one.
    if (name == "records" && reads_port) {
      if (has_value && value.empty()) return fail("option '--records' needs a non-empty value");
      options.records = value;
      continue;
    }
    const bool is_flag = name == "help" || name == "version";
    const bool is_valued = name == "display" || name == "scale" || name == "screenshot" ||
                           name == "drive-c" || name == "font-dir" || name == "clock" ||
                           (name == "sensor" && reads_port);
    if (!is_flag && !is_valued) return fail("unknown option '--" + name + "'");
    if (is_flag && has_value) return fail("option '--" + name + "' takes no value");
    if (is_valued && !has_value) return fail("option '--" + name + "' needs a value: --" + name + "=...");

    if (name == "help") {
      options.help = true;
    } else if (name == "version") {
      options.version = true;
    } else if (const base::Result<void> taken = take_value(options, name, value); !taken.ok()) {
      return fail(taken.error().text);
    }
  }
  return ParseResult{options, ""};
}

std::string usage(const std::string& program, const ProgramHelp& help) {
  std::string text;
  if (!help.about.empty()) text += program + ": " + help.about + "\n\n";
  text += "Usage: " + program + " [OPTION]...\n\nOptions:\n";
  text +=
      "  --display=window|headless  a real window, or none (default: a window when a display is "
      "available)\n"
      "  --scale=N                  integer window scale, 1 to 16 (default: the largest that fits)\n"
      "  --screenshot=FILE.png      write the screen to FILE.png each time the program waits for a "
      "key\n"
      "                             (a folder, DIR/, gets DIR/" + program + ".png)\n"
      "  --drive-c=DIR              the folder that stands for drive C: (default: the home folder)\n"
      "  --font-dir=DIR             folder of the console fonts (default: "
      "/usr/share/consolefonts)\n";
  text += help.options;
  text += "  --clock=real|virtual       time base of " + help.clocked + " (default: real)\n";
  text +=
      "  -h, --help                 show this help and exit\n"
      "  -V, --version              show the version and exit\n";
  if (!help.keys.empty()) text += "\nKeys:\n" + help.keys;
  return text;
}

std::optional<long> parse_number(std::string_view text, long lo, long hi, bool allow_hex) {
  int base = 10;
  if (allow_hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

namespace {

// Every kind of --sensor, as the help and the messages name it. A kind
// added here is parsed below and named in every message that lists them.
struct SensorForm {
  std::string_view kind;
  PortChoice::Kind choice;
  std::string_view form;
};
constexpr SensorForm kSensorForms[] = {
    {"parport", PortChoice::Kind::parport, "parport[:DEV]"},
    {"ioport", PortChoice::Kind::ioport, "ioport[:ADDR]"},
    {"sim", PortChoice::Kind::simulated, "sim[:FILE]"},
    {"ble", PortChoice::Kind::bluetooth, "ble[:ADDRESS]"},
    {"serial", PortChoice::Kind::serial, "serial[:DEVICE[,BAUD]]"},
};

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

std::string see_help(const std::string& program) { return " (see '" + program + " --help')"; }

std::optional<PortChoice> parse_port_choice(std::string_view text) {
  const auto colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const bool has_argument = colon != std::string_view::npos;
  const std::string_view argument = has_argument ? text.substr(colon + 1) : std::string_view();
  if (has_argument && argument.empty()) return std::nullopt;
  const auto known = std::find_if(std::begin(kSensorForms), std::end(kSensorForms),
                                  [kind](const SensorForm& f) { return f.kind == kind; });
  if (known == std::end(kSensorForms)) return std::nullopt;
  PortChoice choice;
  choice.kind = known->choice;
  switch (choice.kind) {
    case PortChoice::Kind::parport:
    case PortChoice::Kind::simulated:
      choice.path = argument;
      break;
    case PortChoice::Kind::bluetooth:
      // The address holds colons of its own.
      choice.path = argument;
      if (has_argument && !bluetooth_address(choice.path)) return std::nullopt;
      break;
    case PortChoice::Kind::serial: {
      // The speed follows the last comma; a device's name may hold commas
      // of its own only when a speed is given after them.
      choice.path = argument;
      const auto comma = argument.rfind(',');
      if (comma == std::string_view::npos) break;
      choice.path = argument.substr(0, comma);
      const auto baud = parse_number(argument.substr(comma + 1), 1, 100'000'000);
      if (!baud || choice.path.empty() ||
          std::find(std::begin(kSerialBauds), std::end(kSerialBauds), *baud) == std::end(kSerialBauds)) {
        return std::nullopt;
      }
      choice.baud = static_cast<int>(*baud);
      break;
    }
    case PortChoice::Kind::ioport:
      if (has_argument) {
        const auto address = parse_number(argument, 0, 0xFFFF, /*allow_hex=*/true);
        if (!address) return std::nullopt;
        choice.address = static_cast<int>(*address);
      }
      break;
    case PortChoice::Kind::automatic:
      return std::nullopt;
  }
  return choice;
}

std::string drive_c_folder(const Options& options) {
  if (!options.drive_c.empty()) return options.drive_c;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // A service or a stripped environment may lack HOME; the password
  // database still knows the home folder.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir) {
    return pw->pw_dir;
  }
  return ".";
}

}  // namespace platform
