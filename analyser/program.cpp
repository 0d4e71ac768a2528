/*
 * Binds the analyser's flow to the shared program runner and publishes the result as the entry
 * that main calls.
 */
#include "analyser/program.h"

#include "analyser/flow.h"
#include "platform/host/program.h"

namespace analyser {

namespace {

int main_program(int argc, char** argv) {
  return platform::run_program(
      argc, argv, {.name = kProgramName, .flow = run_from_command_line},
      {.about = "shows the variational pulsometry of a record DRIVE_C/vexa/FOLDER/VexaN.dat made by beatrec",
       .keys = "  folder and number       type the answer (Backspace corrects) and ENTER\n"
               "  result screen           ESC ends\n"
               "  record not found        any key ends\n"});
}

}  // namespace

// The extern declaration in program.h gives this const external linkage; without it main.cpp could
// not link.
const programs::Entry kEntry = {kProgramName, main_program};

}  // namespace analyser
