// The result screen of a series, in the order both programs build it: the
// screen start and the stems, the histogram, the bar tops, the indices with
// their panel, and last the charts' frames, grids, bars and labels, so that
// the grey grid lies over the white bars.

#include "drawing/result_screen.h"

#include "drawing/panel.h"
#include "platform/pc/pc.h"

namespace drawing {

ResultScreen build_result_screen(platform::Pc& pc, const analysis::Series& series, Title title, Stems stems) {
  if (stems == Stems::draw) {
    result_screen_start(pc);
    for (int i = 0; i < analysis::kIntervals; ++i) rhythmogram_point(pc, i + 1, series.intervals_ms[i]);
  }
  ResultScreen a;
  static_cast<analysis::Analysis&>(a) = analysis::analyse(series);
  compute_bar_tops(a.histogram, a.tops);
  write_panel(pc, a.indices);
  draw_charts(pc, a.tops, title);
  return a;
}

}  // namespace drawing
