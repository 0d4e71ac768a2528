#pragma once
// The options of the platform layer, the same set for both programs. The
// programs' own behaviour reads no arguments; these only choose how the old
// PC is stood in for (window or headless, which sensor, which time base).

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class DisplayKind { automatic, window, headless };
enum class ClockKind { real, virtual_time };

struct Options {
  DisplayKind display = DisplayKind::automatic;
  int scale = 0;           // 0: the largest that fits the desktop
  std::string screenshot;  // PNG written at each getch; empty for none
  std::string drive_c;     // host folder that stands for drive C:; empty: $HOME
  std::string font_dir = "/usr/share/consolefonts";
  std::string sensor;      // parport[:DEV] | ioport[:ADDR] | sim[:FILE]; empty: default
  ClockKind clock = ClockKind::real;
  // --records[=DIR], beatrec only: save the record in DIR instead of the
  // current folder; an empty value stands for the default records folder.
  std::optional<std::string> records;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<Options> options;  // empty on error
  std::string error;               // one line, without the program name
};

// Parses argv[1..]. `takes_sensor` is false for programs without a sensor,
// for which --sensor and --records are unknown options.
ParseResult parse_options(const std::vector<std::string>& args, bool takes_sensor);
// The help: `about` (one line on what the program does) first, then the
// options that the program takes, then `keys` (what the keys do on its
// screens), each part left out when empty.
std::string usage(const std::string& program, bool takes_sensor, const std::string& about = "",
                  const std::string& keys = "");

// The folder that stands for drive C: (the --drive-c value, else $HOME).
std::string drive_c_folder(const Options& options);

}  // namespace platform
