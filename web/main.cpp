// The web page's module: the three programs in one, so that the page loads
// one file. The page starts a fresh instance for every run and names the
// program as the first argument; the rest are the program's own. When the
// program ends the page is told its status, and then collects the files it
// wrote.

#include <emscripten.h>

#include <cstdio>
#include <string_view>

#include "analyser/flow.h"
#include "platform/host/program.h"
#include "recorder/flow.h"
#include "report/report.h"

namespace {

EM_JS(void, page_finished, (int status), {
  if (Module.beatFinished) Module.beatFinished(status);
});

int run(int argc, char** argv) {
  const std::string_view name = argc > 1 ? argv[1] : "";
  // The page asks for no --help, so the programs' help texts stay with
  // their own main().
  if (name == recorder::kProgramName) {
    return platform::run_program(argc - 1, argv + 1, recorder::program());
  }
  if (name == analyser::kProgramName) {
    return platform::run_program(argc - 1, argv + 1, {analyser::kProgramName, nullptr, analyser::run});
  }
  if (name == "beatreport") return report::main_program(argc - 1, argv + 1);
  std::fprintf(stderr, "vexa: the first argument names the program: beatrec, beatview or beatreport\n");
  return platform::kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  page_finished(status);
  return status;
}
