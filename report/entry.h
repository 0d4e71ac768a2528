#pragma once
// beatreport as the programs' registry knows it.

#include "programs/entry.h"

namespace report {

extern const programs::Entry kEntry;

}  // namespace report
