#pragma once
// The runner that every program's main() hands over to: it parses the
// platform options, loads the fonts, picks the clock, the status source and
// the backend, runs the program's flow and turns every way of ending into
// an exit status. It is the one end path: a Closed thrown anywhere in the
// flow, a font or port error, and the flow's own return all come out here.

#include <functional>
#include <string>

#include "platform/host/options.h"
#include "platform/pc/pc.h"

namespace platform {

struct Program {
  std::string name;  // as on the command line, also the window title
  // Opens the program's own devices once the clock is chosen and returns
  // the status source that its port reads, which the program keeps until
  // its flow has returned; empty for a program that reads no port
  // (--sensor is then unknown). May throw PortError or std::runtime_error
  // with a message for the user.
  std::function<StatusSource&(const Options&, Clock&)> make_port;
  // The flow. Its return value is the exit status.
  std::function<int(Pc&, const Options&)> flow;
};

// Exit status of a bad command line or an unusable font or device.
inline constexpr int kUsageStatus = 2;

int run_program(int argc, char** argv, const Program& program, const ProgramHelp& help = {});

}  // namespace platform
