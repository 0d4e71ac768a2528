#pragma once
// The options of the platform layer, the same set for every program that
// runs on the old PC. The programs' own behaviour reads no arguments; these
// only choose how the old PC is stood in for (window or headless, which
// folders, which time base). A program adds its own options (its table in
// platform::Program), which the help lists among these.

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/result.h"

namespace platform {

enum class DisplayKind { automatic, window, headless };
enum class ClockKind { real, virtual_time };

struct Options {
  DisplayKind display = DisplayKind::automatic;
  int scale = 0;           // 0: the largest that fits the desktop
  std::string screenshot;  // PNG written at each getch; empty for none
  std::string drive_c;     // host folder that stands for drive C:; empty: $HOME
  std::string font_dir = "/usr/share/consolefonts";
  ClockKind clock = ClockKind::real;
  bool help = false;
  bool version = false;
};

// What the help says beyond the options: one line on what the program
// does, what --clock times in it, and what the keys do on its screens;
// lines are indented by two spaces.
struct ProgramHelp {
  std::string about;
  // Every program has delays; one with a simulated device names it too.
  std::string clocked = "the delays";
  std::string keys;
};

// The whole table of a program's command line: the platform's options,
// with the program's `own` among them (before --clock), every one setting
// its field of `into`; `help` words --clock, and `program` names the
// picture that --screenshot writes into a folder.
std::vector<base::Option> option_table(Options& into, const std::string& program, const ProgramHelp& help,
                                       std::vector<base::Option> own = {});

// Parses argv[1..] by that table: the platform's options, and the program's
// own options, whose `take`s keep what they are given. The error is one
// line, without the program's name.
base::Result<Options> parse_options(const std::vector<std::string>& args, std::vector<base::Option> own = {});

// The help: `about` first, then the table of options, then the keys, each
// part left out when empty.
std::string usage(const std::string& program, const ProgramHelp& help = {},
                  std::vector<base::Option> own = {});

// The folder that stands for drive C: (the --drive-c value, else $HOME).
std::string drive_c_folder(const Options& options);

}  // namespace platform
