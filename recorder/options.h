#pragma once
// beatrec's own options, beside the platform's: which sensor it reads
// (--sensor, and --list-sensors, a command line of its own) and where it
// saves the record (--records).

#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/result.h"
#include "sensor/choice.h"

namespace recorder {

struct Options {
  sensor::Choice sensor;
  // --records[=DIR]: save the record in DIR instead of the current folder;
  // an empty value stands for the default records folder.
  std::optional<std::string> records;
};

// The table of those options, each setting its field of `into`.
std::vector<base::Option> option_table(Options& into);

// The check of --records before the program starts: the folder it names
// must be there, so that a mistyped folder is one line and status 2 rather
// than a recording that cannot be saved where it was asked to be.
base::Result<void> check_records(const Options& options);

}  // namespace recorder
