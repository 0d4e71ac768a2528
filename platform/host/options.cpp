// The platform's command line, as a table for the one parser of every
// program (base/command_line.h). Anything the table does not know is
// refused with one line that names the offending argument, so that a
// typing mistake never silently runs the program in another way than the
// user asked for.

#include "platform/host/options.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <utility>

namespace platform {

namespace {

using base::Option;
using base::Result;
using Value = Option::Value;
using Taken = std::optional<std::string>;

// An option whose value is one of two words, each setting `into`.
template <class T>
Option one_of(std::string name, std::string help, T& into, std::pair<const char*, T> first,
              std::pair<const char*, T> second) {
  std::string value_name = std::string(first.first) + "|" + second.first;
  std::string expected = std::string(first.first) + " or " + second.first;
  return {.name = name,
          .value = Value::required,
          .value_name = std::move(value_name),
          .help = std::move(help),
          .take = [name, expected, &into, first, second](const Taken& value) -> Result<void> {
            if (*value == first.first) {
              into = first.second;
            } else if (*value == second.first) {
              into = second.second;
            } else {
              return base::invalid_value(name, *value, expected);
            }
            return {};
          }};
}

// An option that names a file or a folder: only an empty name is wrong
// here; whether it can be used is found out when it is used.
Option path(std::string name, std::string value_name, std::string help, std::string& into) {
  return {.name = name,
          .value = Value::required,
          .value_name = std::move(value_name),
          .help = std::move(help),
          .take = [name, &into](const Taken& value) -> Result<void> {
            if (value->empty())
              return base::Error::from_text("option '--" + name + "' needs a non-empty value");
            into = *value;
            return {};
          }};
}

}  // namespace

std::vector<Option> option_table(Options& into, const std::string& program, const ProgramHelp& help,
                                 std::vector<Option> own) {
  std::vector<Option> table;
  table.push_back(one_of("display", "a real window, or none (default: a window when a display is available)",
                         into.display, {"window", DisplayKind::window}, {"headless", DisplayKind::headless}));
  table.push_back({.name = "scale",
                   .value = Value::required,
                   .value_name = "N",
                   .help = "integer window scale, 1 to 16 (default: the largest that fits)",
                   .take = [&into](const Taken& value) -> Result<void> {
                     const auto n = base::parse_number(*value, 1, 16, /*allow_hex=*/false);
                     if (!n) return base::invalid_value("scale", *value, "a whole number from 1 to 16");
                     into.scale = static_cast<int>(*n);
                     return {};
                   }});
  table.push_back(path("screenshot", "FILE.png",
                       "write the screen to FILE.png each time the program waits for a key\n"
                       "(a folder, DIR/, gets DIR/" +
                           program + ".png)",
                       into.screenshot));
  table.push_back(
      path("drive-c", "DIR", "the folder that stands for drive C: (default: the home folder)", into.drive_c));
  table.push_back(path("font-dir", "DIR", "folder of the console fonts (default: /usr/share/consolefonts)",
                       into.font_dir));
  for (Option& o : own) table.push_back(std::move(o));
  table.push_back(one_of("clock", "time base of " + help.clocked + " (default: real)", into.clock,
                         {"real", ClockKind::real}, {"virtual", ClockKind::virtual_time}));
  table.push_back(base::flag("help", 'h', "show this help and exit", into.help));
  table.push_back(base::flag("version", 'V', "show the version and exit", into.version));
  return table;
}

Result<Options> parse_options(const std::vector<std::string>& args, std::vector<Option> own) {
  Options options;
  const base::CommandLine line{.options = option_table(options, "", {}, std::move(own)), .value_hint = true};
  const Result<std::vector<std::string>> parsed = base::parse_command_line(line, args);
  if (!parsed.ok()) return parsed.error();
  return options;
}

std::string usage(const std::string& program, const ProgramHelp& help, std::vector<Option> own) {
  Options unused;
  std::string text;
  if (!help.about.empty()) text += program + ": " + help.about + "\n\n";
  text += "Usage: " + program + " [OPTION]...\n\nOptions:\n";
  text += base::options_help(option_table(unused, program, help, std::move(own)), {.text_column = 29});
  if (!help.keys.empty()) text += "\nKeys:\n" + help.keys;
  return text;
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
