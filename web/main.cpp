// The web page's module: the three programs in one, so that the page loads
// one file. The page starts a fresh instance for every run and names the
// program as the first argument; the rest are the program's own. When the
// program ends the page is told its status, and then collects the files it
// wrote.

#include <emscripten.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "analyser/program.h"
#include "platform/host/program.h"
#include "recorder/program.h"
#include "report/entry.h"

namespace {

EM_JS(void, page_finished, (int status), {
  if (Module.beatFinished) Module.beatFinished(status);
});

// The programs of the page, each as its own library registers it.
const programs::Entry* const kPrograms[] = {&recorder::kEntry, &analyser::kEntry, &report::kEntry};

// "beatrec, beatview or beatreport".
std::string program_names() {
  std::string names;
  const size_t count = std::size(kPrograms);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    names += kPrograms[i]->name;
  }
  return names;
}

int run_named_program(int argc, char** argv) {
  const std::string_view name = argc > 1 ? argv[1] : "";
  for (const programs::Entry* program : kPrograms) {
    if (name == program->name) return program->main(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "vexa: the first argument names the program: %s\n", program_names().c_str());
  return platform::kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run_named_program(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  page_finished(status);
  return status;
}
