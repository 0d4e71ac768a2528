#pragma once
// beatrec as the programs' registry knows it.

#include "programs/entry.h"

namespace recorder {

extern const programs::Entry kEntry;

}  // namespace recorder
