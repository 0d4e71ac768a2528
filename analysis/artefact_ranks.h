#pragma once
// The quantiles over centred windows of a short series read from a mask
// of its ranks, for artefacts.cpp. The page builds a stand-in that has no
// such way (web/artefact_ranks_page.cpp): the code of the ranks would take
// the page over its budget of bytes for a speed that a class's report in
// a browser does not need.

#include <array>
#include <cstdint>
#include <span>

#include "analysis/artefacts.h"

namespace analysis {

// The widest grid counted in cells; a wider one is sorted instead.
inline constexpr int64_t kWidestGrid = int64_t{1} << 22;

// For each j, the quantiles `qs` of v over the window of `width` values
// centred on j, into out[k][j], as quantile() over the sorted window, by
// the ranks the way asks for or that `automatic` stands for; false, with
// nothing written, where the way is `general`, or v is longer than
// kRankedMost or empty, or this build has no ranks.
bool ranked_quantiles(std::span<const double> v, int width, const std::array<double, 1>& qs,
                      const std::array<double*, 1>& out, QuantileWay way);
bool ranked_quantiles(std::span<const double> v, int width, const std::array<double, 2>& qs,
                      const std::array<double*, 2>& out, QuantileWay way);

}  // namespace analysis
