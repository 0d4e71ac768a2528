// Whether the progress line is shown: only on a terminal, where a line
// rewritten in place stays one line. The web page's build has its own
// answer (web/progress_wanted.cpp).

#include <unistd.h>

#include <iostream>

#include "report/progress.h"

namespace report {

bool progress_wanted(const std::ostream& err, bool quiet) {
  return !quiet && &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

}  // namespace report
