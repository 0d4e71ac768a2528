#include "report/entry.h"

#include "report/program.h"

namespace report {

const programs::Entry kEntry = {"beatreport", false, main_program};

}  // namespace report
