// The web page's build has no libxlsxwriter: a workbook asked of it is
// refused with a message, and the CSV table is all it writes.

#include "report/workbook.h"

namespace report {

struct Workbook::Impl {};
Workbook::Workbook(const std::string&, const std::string&) : impl_(nullptr) {}
Workbook::~Workbook() { delete impl_; }
void Workbook::add(const Row&) {}
base::Result<void> Workbook::close() {
  return base::Error::from_text("this build of beatreport writes no workbooks");
}

}  // namespace report
