// beatrec: times a subject's heartbeats from the pulse sensor on the
// printer port and saves the interval series as a record file.

#include <cstdio>
#include <string_view>

#include "platform/host/program.h"
#include "recorder/flow.h"
#include "sensor/source.h"

int main(int argc, char** argv) {
  // Listing the straps needs none of the screen, so it comes before the
  // runner and takes no other option.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--list-sensors") continue;
    if (argc == 2) return sensor::list_sensors("beatrec");
    std::fprintf(stderr, "beatrec: --list-sensors takes no other options\n");
    return platform::kUsageStatus;
  }
  return platform::run_program(argc, argv, {"beatrec", sensor::make_status_source, recorder::run});
}
