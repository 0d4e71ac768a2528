#pragma once
// beatreport as the programs' registry knows it.

#include "programs/entry.h"

namespace report {

// The program's name: as on the command line, and the start of its every
// line on standard error.
inline constexpr const char* kProgramName = "beatreport";

extern const programs::Entry kEntry;

}  // namespace report
