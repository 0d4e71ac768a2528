// The web page's build has no libxlsxwriter (emscripten cannot use the
// machine's), so it writes no workbooks: asking for one fails with the
// reason, as a workbook that cannot be written does, and the page offers
// the CSV table.

#include "report/report.h"

namespace report {

struct Workbook::Impl {};

Workbook::Workbook(const std::string& path, const std::string& scratch) : impl_(new Impl) {
  (void)path;
  (void)scratch;
}

Workbook::~Workbook() { delete impl_; }

void Workbook::add(const Row& row) { (void)row; }

std::string Workbook::close() { return "this build writes no workbooks; write a CSV table instead"; }

}  // namespace report
