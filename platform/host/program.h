#pragma once
// The runner that every program's main() hands over to: it parses the
// platform's options with the program's own, loads the fonts, picks the clock, the status source and
// the backend, runs the program's flow and turns every way of ending into
// an exit status. It is the one end path: a Closed thrown anywhere in the
// flow, a font or port error, and the flow's own return all come out here.

#include <functional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/result.h"

#include "platform/host/options.h"
#include "platform/pc/pc.h"

namespace platform {

struct Program {
  std::string name;  // as on the command line, also the window title
  // The program's own options, which the help lists after the platform's
  // and before --clock; their `take`s keep what they are given wherever
  // the hooks below find it.
  std::vector<base::Option> options{};
  // Checks of the program's own options that need the file system, made
  // after the platform's and before anything starts; the reason when one
  // cannot be used. None for a program without such options.
  std::function<base::Result<void>()> check{};
  // Opens the program's own devices once the clock is chosen and returns
  // the status source that its port reads, which the program keeps until
  // its flow has returned; empty for a program that reads no port, which
  // then sees an idle one. May throw PortError or std::runtime_error
  // with a message for the user.
  std::function<StatusSource&(const Options&, Clock&)> make_port{};
  // The flow. Its return value is the exit status.
  std::function<int(Pc&, const Options&)> flow{};
};

// Exit status of a bad command line or an unusable font or device.
inline constexpr int kUsageStatus = base::kUsageStatus;

int run_program(int argc, char** argv, const Program& program, const ProgramHelp& help = {});

}  // namespace platform
