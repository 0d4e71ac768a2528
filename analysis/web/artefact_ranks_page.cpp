// The page's stand-in for artefact_ranks.cpp: no ranks, so that every
// series takes the general way (artefact_ranks.h says why).

#include "analysis/artefact_ranks.h"

namespace analysis {

bool has_fast_select() { return false; }

bool ranked_quantiles(std::span<const double>, int, const std::array<double, 1>&,
                      const std::array<double*, 1>&, QuantileWay) {
  return false;
}

bool ranked_quantiles(std::span<const double>, int, const std::array<double, 2>&,
                      const std::array<double*, 2>&, QuantileWay) {
  return false;
}

}  // namespace analysis
