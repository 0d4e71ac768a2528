#include "report/entry.h"

#include "report/report.h"

namespace report {

const programs::Entry kEntry = {"beatreport", false, main_program};

}  // namespace report
