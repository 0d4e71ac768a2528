#pragma once
// Everything the programs compute from a series, in one call: the histogram
// and the indices.

#include "analysis/histogram.h"
#include "analysis/indices.h"
#include "analysis/series.h"

namespace analysis {

struct Analysis {
  Histogram histogram;
  Indices indices;
};

Analysis analyse(const Series& series);

}  // namespace analysis
