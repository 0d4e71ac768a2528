#pragma once
// The whole result screen of a series, built in the one order both programs
// use: screen start, the 100 stems, the histogram, the bar tops, the indices
// and panel, the chart drawing.

#include "analysis/analysis.h"
#include "analysis/series.h"
#include "drawing/charts.h"

namespace platform {
class Pc;
}

namespace drawing {

// What the screen was built from: the numbers and the bars' heights.
struct ResultScreen : analysis::Analysis {
  BarTops tops;
};

enum class Stems {
  draw,          // start the screen and draw the 100 stems first
  already_drawn  // the recorder drew them while forming the intervals
};
// Builds the result screen and returns what it computed.
ResultScreen build_result_screen(platform::Pc& pc, const analysis::Series& series, Title title, Stems stems);

}  // namespace drawing
