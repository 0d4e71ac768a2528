#pragma once
// The whole run of the recorder: the two text pages and the prompt, the
// readiness screen, the recording, the result screen, and after ESC the
// saving of the record file.

#include <cstdint>
#include <string>

#include "recorder/options.h"
#include "recorder/saving.h"

namespace platform {
class Pc;
struct Options;
}  // namespace platform
namespace sensor {
class Sensor;
}

namespace recorder {

// The program's name: its window's title and the start of its every line on
// standard error.
inline constexpr const char* kProgramName = "beatrec";

// The flow's program-wide state.
struct Flow {
  int16_t last_key = 0;  // the last key read on the readiness and result screens (the lab's ch)
};

// Exit statuses. Every ordinary end, the early ends by a key included, is 0.
// The sensor fell silent or a phase outgrew its counter: no record is made.
inline constexpr int kSensorFailedStatus = 3;
// The record file could not be written whole where it belongs; no partial
// file is left, and the record is in the fallback folder or on standard
// output.
inline constexpr int kSaveFailedStatus = 4;
// Nor could it be kept in the fallback folder or on standard output: its
// intervals are only on standard error and on the screen.
inline constexpr int kRecordLostStatus = 5;

// The run from `sensor`, whose status lines are those that pc's port
// reads, with the lookup and the record file in `places`, and the folder
// for a record that cannot be written there (empty: none). When the
// current folder of `places` could not be made, `folder_problem` says why.
int run_recorder(platform::Pc& pc, sensor::Sensor& sensor, const SearchPlaces& places,
                 const std::string& fallback = "", const std::string& folder_problem = "");

// The run as beatrec starts it: the process's current folder and PATH, or
// the folder that --records names.
int run_from_command_line(platform::Pc& pc, sensor::Sensor& sensor, const platform::Options& options,
                          const Options& own);

}  // namespace recorder
