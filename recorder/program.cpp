#include "recorder/program.h"

#include <string>
#include <string_view>

#include "platform/host/program.h"
#include "platform/text/message.h"
#include "recorder/flow.h"
#include "sensor/source.h"

namespace recorder {

namespace {

int main_program(int argc, char** argv) {
  // Listing the straps needs none of the screen, so it comes before the
  // runner and takes no other option.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--list-sensors") continue;
    if (argc == 2) return sensor::list_sensors(kProgramName);
    platform::say(kProgramName, "--list-sensors takes no other options");
    return platform::kUsageStatus;
  }
  return platform::run_program(
      argc, argv, program(),
      {.about = "times a subject's heartbeats from a pulse sensor, shows their variational "
                "pulsometry and saves them",
       .options = sensor::options_help() +
                  "  --records[=DIR]            save the record in DIR, or without DIR in "
                  "DRIVE_C/vexa/records, instead of the current folder\n",
       .clocked = "the delays and the simulated sensor",
       .keys = "  text pages and prompt   any key goes on\n"
               "  readiness screen        ENTER starts the recording; ESC ends, and so does any other\n"
               "                          key while the red disc shows\n"
               "  during the recording    any key stops it, and nothing is saved\n"
               "  result screen           ESC saves the record as VexaN.dat and ends\n"});
}

}  // namespace

const programs::Entry kEntry = {kProgramName, true, main_program};

}  // namespace recorder
