// beatview: shows the result screen of a record made by beatrec.

#include "analyser/flow.h"
#include "platform/host/program.h"

int main(int argc, char** argv) {
  return platform::run_program(argc, argv, {"beatview", nullptr, analyser::run});
}
