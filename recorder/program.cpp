#include "recorder/program.h"

#include <memory>
#include <string>
#include <string_view>

#include "platform/host/program.h"
#include "platform/text/message.h"
#include "recorder/flow.h"
#include "sensor/source.h"

namespace recorder {

namespace {

// What the runner's hooks share: the recorder's own options, which the
// parse fills, and the sensor, which the first hook opens and the flow
// records from. It closes when the last of them goes.
struct Shared {
  Options own;
  std::unique_ptr<sensor::Sensor> sensor;
};

// The recorder for the program runner: it opens the sensor that --sensor
// names once the clock is chosen (with a word on standard error when the
// default had to take the simulated one), keeps it for the run, and runs
// from it.
platform::Program program() {
  auto shared = std::make_shared<Shared>();
  platform::Program p;
  p.name = kProgramName;
  p.options = option_table(shared->own);
  p.check = [shared] { return check_records(shared->own); };
  p.make_port = [shared](const platform::Options&, platform::Clock& clock) -> platform::StatusSource& {
    sensor::SensorChoice chosen = sensor::choose_sensor(shared->own.sensor, clock);
    if (chosen.notice) platform::say(kProgramName, *chosen.notice);
    shared->sensor = std::move(chosen.sensor);
    return shared->sensor->lines();
  };
  p.flow = [shared](platform::Pc& pc, const platform::Options& options) {
    return run_from_command_line(pc, *shared->sensor, options, shared->own);
  };
  return p;
}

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
       .clocked = "the delays and the simulated sensor",
       .keys = "  text pages and prompt   any key goes on\n"
               "  readiness screen        ENTER starts the recording; ESC ends, and so does any other\n"
               "                          key while the red disc shows\n"
               "  during the recording    any key stops it, and nothing is saved\n"
               "  result screen           ESC saves the record as VexaN.dat and ends\n"});
}

}  // namespace

const programs::Entry kEntry = {kProgramName, main_program};

}  // namespace recorder
