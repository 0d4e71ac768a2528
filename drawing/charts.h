#pragma once
// The rhythmogram (one stem per beat, its height the interval) and the
// histogram chart (one white bar per class) with their frames, scales,
// grids and labels.

#include <array>
#include <cstdint>

#include "analysis/histogram.h"

namespace platform {
class Pc;
}

namespace drawing {

struct BarTops {
  std::array<int16_t, analysis::kClasses + 1>
      bar_top_rows{};  // screen row of each class's bar top, 1..26 (Z5)
};

enum class Title { recorder, analyser };

// Clears the screen, background blue, drawing colour yellow.
void result_screen_start(platform::Pc& pc);
// The screen row of a stem's top: trunc(180 - 8t/75).
int stem_top(int16_t interval_ms);
// Draws the stem of beat k (1..100) for an interval of t ms.
void rhythmogram_point(platform::Pc& pc, int k, int16_t interval_ms);
// 375 for a count of 0, else 374 - floor(157n/100).
int16_t bar_top(int16_t count);
void compute_bar_tops(const analysis::Histogram& histogram, BarTops& tops);
// Frames, ticks, grids, bars, marks and labels of both charts.
void draw_charts(platform::Pc& pc, const BarTops& tops, Title title);

}  // namespace drawing
