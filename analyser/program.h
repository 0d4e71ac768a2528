#pragma once
// beatview as the programs' registry knows it.

#include "programs/entry.h"

namespace analyser {

extern const programs::Entry kEntry;

}  // namespace analyser
