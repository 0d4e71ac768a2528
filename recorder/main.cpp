// beatrec: times a subject's heartbeats from the pulse sensor on the
// printer port and saves the interval series as a record file.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/host/program.h"
#include "recorder/flow.h"
#include "sensor/source.h"

namespace {

// The sensor, and a word on standard error when the default had to play
// the simulated one.
std::unique_ptr<platform::StatusSource> make_port(const platform::Options& options, platform::Clock& clock) {
  std::string notice;
  auto port = sensor::choose_status_source(options, clock, notice);
  if (!notice.empty()) std::fprintf(stderr, "beatrec: %s\n", notice.c_str());
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::run_program(argc, argv, {"beatrec", make_port, recorder::run});
}
