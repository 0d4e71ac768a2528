// beatrec: times a subject's heartbeats from the pulse sensor on the
// printer port and saves the interval series as a record file.

#include "platform/host/program.h"
#include "recorder/flow.h"
#include "sensor/source.h"

int main(int argc, char** argv) {
  return platform::run_program(argc, argv, {"beatrec", sensor::make_status_source, recorder::run});
}
