#pragma once
// beatview, the analyser: the start-up screen with its two questions (the
// folder and the record number), the record file loaded from the data
// folder c:\vexa, the result screen of its series, and ESC to end.

#include <cstdint>
#include <string>

#include "analysis/record_file.h"
#include "analysis/series.h"

namespace platform {
class Pc;
struct Options;
}  // namespace platform

namespace analyser {

// The program's name: its window's title and the start of its every line on
// standard error.
inline constexpr const char* kProgramName = "beatview";

// Exit status when the record file cannot be opened or read. The message
// is on the screen, and on standard error after graphics has closed.
inline constexpr int kRecordUnreadable = 1;

// The analyser's state for one run, under the names of the lab's programs.
struct State {
  std::string folder_typed;  // the folder name as typed (at most 31 characters)
  std::string number_typed;  // the record number as typed, used as text
  std::string dos_path;      // the record path, DOS style, at most 79 characters
  std::string host;          // the host file that dos_path stands for
  analysis::Series series;
  analysis::Reader reader;
  int16_t last_key = 0;  // the last key read on the result screen
};

// "c:\vexa\%s\%s%s%s" of the folder, the record stem, the number and the
// record extension.
std::string record_path(const std::string& folder, const std::string& number);

// The whole run; the return value is the exit status. Closing the window or
// the end of input on the result screen ends it as ESC does (status 0);
// before that, the Closed exception goes on to the program runner.
int run_flow(platform::Pc& pc, const std::string& drive_c, State& state);
// The same with the drive C: folder of the command line.
int run_from_command_line(platform::Pc& pc, const platform::Options& options);

}  // namespace analyser
