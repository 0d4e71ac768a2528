#pragma once
// The options of the platform layer, the same set for both programs. The
// programs' own behaviour reads no arguments; these only choose how the old
// PC is stood in for (window or headless, which sensor, which time base).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/port.h"

namespace platform {

enum class DisplayKind { automatic, window, headless };

// Where the printer port's status comes from, as --sensor names it:
// parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or
// serial[:DEVICE[,BAUD]]. Checked once, here; the program that reads the
// port turns it into its status source.
struct PortChoice {
  enum class Kind { automatic, parport, ioport, simulated, bluetooth, serial };
  Kind kind = Kind::automatic;
  // parport, serial: the device; simulated: the file it plays; bluetooth:
  // the strap's address as typed; empty: the default
  std::string path;
  int address = kStatusRegister;  // ioport: the status register itself (base + 1)
  int baud = kDefaultBaud;        // serial: the port's speed
  bool operator==(const PortChoice&) const = default;

  static constexpr int kDefaultBaud = 115200;
};

// The speeds that serial[:DEVICE[,BAUD]] takes, the usual ones of a serial
// port, in ascending order.
inline constexpr int kSerialBauds[] = {1200,   2400,   4800,   9600,   19200,  38400,   57600,
                                       115200, 230400, 460800, 500000, 921600, 1000000, 2000000};
enum class ClockKind { real, virtual_time };

struct Options {
  DisplayKind display = DisplayKind::automatic;
  int scale = 0;           // 0: the largest that fits the desktop
  std::string screenshot;  // PNG written at each getch; empty for none
  std::string drive_c;     // host folder that stands for drive C:; empty: $HOME
  std::string font_dir = "/usr/share/consolefonts";
  PortChoice sensor;
  ClockKind clock = ClockKind::real;
  // --records[=DIR], only for a program that reads a port: save the record
  // in DIR instead of the current folder; an empty value stands for the
  // default records folder.
  std::optional<std::string> records;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<Options> options;  // empty on error
  std::string error;               // one line, without the program name
};

// Parses argv[1..]. `reads_port` is false for a program that reads no
// port, for which --sensor and --records are unknown options.
ParseResult parse_options(const std::vector<std::string>& args, bool reads_port);
// What the help says beyond the platform's options: one line on what the
// program does, the lines of the options that are the program's own (such
// as those of a sensor), what --clock times in it, and what the keys do on
// its screens; lines are indented by two spaces.
struct ProgramHelp {
  std::string about;
  std::string options;
  // Every program has delays; one with a simulated device names it too.
  std::string clocked = "the delays";
  std::string keys;
};

// The help: `about` first, then the platform's options with the program's
// own among them, then the keys, each part left out when empty.
std::string usage(const std::string& program, const ProgramHelp& help = {});

// A whole number in [lo, hi] as an option's value, written in decimal (or
// in hex after 0x when `allow_hex`), with nothing before or after it; the
// one number parser of every program's options.
std::optional<long> parse_number(std::string_view text, long lo, long hi, bool allow_hex = false);

// A --sensor value, or nothing when it is not one of the forms above.
std::optional<PortChoice> parse_port_choice(std::string_view text);
// The forms of a --sensor value, every kind, for the help and the messages:
// "parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or
// serial[:DEVICE[,BAUD]]".
std::string sensor_forms();
// How a usage error ends its one line: where to read the options.
std::string see_help(const std::string& program);

// The folder that stands for drive C: (the --drive-c value, else $HOME).
std::string drive_c_folder(const Options& options);

}  // namespace platform
