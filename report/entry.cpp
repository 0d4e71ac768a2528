#include "report/entry.h"

#include "report/report.h"

namespace report {

const programs::Entry kEntry = {kProgramName, main_program};

}  // namespace report
