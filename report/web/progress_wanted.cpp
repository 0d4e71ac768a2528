// The page shows standard error line by line, where a line rewritten in
// place would pile up: the web page's build shows no progress line.

#include "report/progress.h"

namespace report {

bool progress_wanted(const std::ostream& err, bool quiet) {
  (void)err;
  (void)quiet;
  return false;
}

}  // namespace report
