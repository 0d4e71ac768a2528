// The two charts of the result screen. The rhythmogram stands in x 50..500,
// y 20..180 (beat k at x = 4k + 50, an interval of t ms at
// y = 180 - t / 9.375); the histogram chart stands in x 50..500,
// y 218..375 (50 ms per 15 pixels, one per cent of the 100 intervals per
// 1.57 pixels). Nothing is tested before drawing: stems of intervals off
// the scale run off the screen and are clipped there.

#include "drawing/charts.h"

#include <string>

#include "platform/pc/pc.h"
#include "platform/text/cp866.h"

namespace drawing {

using analysis::Histogram;
using analysis::kClasses;

namespace {

constexpr int kBaseline = 180;    // the rhythmogram's 0 ms row
constexpr int kChartFloor = 375;  // the histogram chart's 0 row

struct Label {
  std::string text;
  int left, top, right, bottom;
};

// Label texts are CP866, converted once from the source's UTF-8. In the
// first and eighth labels "N" and "T" are Latin letters; the title's "Т" is
// Cyrillic.
struct Labels {
  Label beats{platform::cp866("0     10   20   30   40   50   60   70   80   90  100 N шт. \n"), 5, 13, 70,
              13};
  Label recorder_title{platform::cp866(" Т мсек. ### : \n"), 1, 1, 8, 1};
  Label analyser_title{platform::cp866(" Т мсек.\n"), 1, 1, 8, 1};
  Label rhythm_scale[5] = {
      {" 1500\n", 1, 2, 6, 2}, {" 1200\n", 1, 4, 6, 4},   {"  900\n", 1, 6, 6, 6},
      {"  600\n", 1, 8, 6, 8}, {"  300\n", 1, 10, 6, 10},
  };
  Label intervals{platform::cp866("0       200     400    600     800    1000   1200   T мсек.\n"), 5, 25, 70,
                  25};
  // The per-cent signs here begin no conversion and are written as they are.
  Label percent_scale[5] = {
      {" 100%\n", 1, 14, 6, 14}, {"  80%\n", 1, 16, 6, 16}, {"  60%\n", 1, 18, 6, 18},
      {"  40%\n", 1, 20, 6, 20}, {"  20%\n", 1, 22, 6, 22},
  };
};

const Labels& labels() {
  static const Labels l;
  return l;
}

void write_label(platform::Pc& pc, const Label& l) {
  pc.window(l.left, l.top, l.right, l.bottom);
  pc.printf(l.text);
}

}  // namespace

void result_screen_start(platform::Pc& pc) {
  pc.cleardevice();
  pc.setbkcolor(platform::kBlue);
  pc.setcolor(platform::kYellow);
}

int stem_top(int16_t interval_ms) {
  // 180 - t / 9.375 = (13500 - 8t) / 75; integer division truncates toward
  // zero, as the conversion of the old floating-point value did.
  return (13500 - 8 * static_cast<int>(interval_ms)) / 75;
}

void rhythmogram_point(platform::Pc& pc, int k, int16_t interval_ms) {
  const int x = 4 * k + 50;
  const int y = stem_top(interval_ms);
  pc.line(x, kBaseline, x, y);
  pc.circle(x, y, 1);
}

int16_t bar_top(int16_t count) {
  // 375 - n * 1.57 truncated, with 1.57 the double just above it: for a
  // count of n >= 1 the product lies a hair above 1.57n, so the top is one
  // row higher than plain rounding would give wherever 1.57n is whole
  // (a count of 100 gives 217, not 218).
  if (count == 0) return kChartFloor;
  const int scaled = 157 * count;
  const int whole = scaled >= 0 ? scaled / 100 : -((-scaled + 99) / 100);  // floor
  return static_cast<int16_t>(kChartFloor - 1 - whole);
}

void compute_bar_tops(const Histogram& histogram, BarTops& tops) {
  for (int i = 1; i <= kClasses; ++i) tops.bar_top_rows[i] = bar_top(histogram.class_counts[i]);
}

void draw_charts(platform::Pc& pc, const BarTops& tops, Title title) {
  const Labels& text = labels();

  pc.setcolor(platform::kLightGrey);
  // Rhythmogram: axes, interval ticks every 300 ms, beat ticks every 5 beats.
  pc.line(50, 20, 50, kBaseline);
  pc.line(50, kBaseline, 500, kBaseline);
  for (int y = 148; y > 10; y -= 32) pc.line(50, y, 45, y);
  for (int x = 70; x < 451; x += 20) pc.line(x, kBaseline, x, 185);
  write_label(pc, text.beats);
  write_label(pc, title == Title::recorder ? text.recorder_title : text.analyser_title);
  for (const Label& l : text.rhythm_scale) write_label(pc, l);

  // Histogram chart: axes, a vertical grid line every 50 ms.
  pc.line(50, 218, 50, kChartFloor);
  pc.line(50, kChartFloor, 500, kChartFloor);
  for (int x = 65; x < 501; x += 15) pc.line(x, kChartFloor, x, 218);
  // One white bar per class, a free column on each side so that the grid
  // shows between the bars; an empty class is a strip on the axis row.
  pc.setfillstyle(1, pc.getmaxcolor());
  int c = 1;
  for (int l = 110; l < 486; l += 15, ++c) pc.bar(l + 1, kChartFloor, l + 14, tops.bar_top_rows[c]);
  // Marks every 100 ms on the axis, then the horizontal grid over the bars.
  for (int x = 80; x < 501; x += 30) pc.circle(x, kChartFloor, 2);
  for (int y = 360; y > 210; y -= 16) pc.line(50, y, 500, y);
  write_label(pc, text.intervals);
  for (const Label& l : text.percent_scale) write_label(pc, l);
}

}  // namespace drawing
