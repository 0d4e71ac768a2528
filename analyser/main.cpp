// beatview: shows the result screen of a record made by beatrec.

#include "analyser/flow.h"
#include "platform/host/program.h"

int main(int argc, char** argv) {
  return platform::run_program(
      argc, argv, {analyser::kProgramName, nullptr, analyser::run},
      {.about = "shows the variational pulsometry of a record DRIVE_C/vexa/FOLDER/VexaN.dat made by beatrec",
       .options = "",
       .keys = "  folder and number       type the answer (Backspace corrects) and ENTER\n"
               "  result screen           ESC ends\n"
               "  record not found        any key ends\n"});
}
