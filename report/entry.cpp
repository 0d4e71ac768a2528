/*
 * Pairs the program's name with the function that runs it.
 */
#include "report/entry.h"

#include "report/program.h"

namespace report {

// The header's extern gives this const external linkage.
const programs::Entry kEntry = {kProgramName, main_program};

}  // namespace report
