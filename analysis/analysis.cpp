/*
 * Classifies the series first, since the indices take its histogram too.
 */
#include "analysis/analysis.h"

namespace analysis {

Analysis analyse(const Series& series) {
  Analysis a;
  classify(series, a.histogram);
  compute_indices(a.histogram, series, a.indices);
  return a;
}

}  // namespace analysis
