// Geometry of the charts: where stems end, how high bars stand, and where
// the bars and stems land on a drawn screen.

#include "drawing/charts.h"

#include <gtest/gtest.h>

#include <limits>

#include "drawing/result_screen.h"
#include "platform/pc/pc.h"
#include "tests/support/test_pc.h"

namespace {

using analysis::Series;

TEST(Charts, StemTopsTruncateTowardZero) {
  const std::pair<int16_t, int> cases[] = {
      {0, 180},  {1, 179},  {10, 178},  {-100, 190}, {300, 148},     {1200, 52},     {1500, 20},
      {1687, 0}, {1696, 0}, {1697, -1}, {1700, -1},  {32767, -3315}, {-32768, 3675},
  };
  for (const auto& [ms, y] : cases) EXPECT_EQ(drawing::stem_top(ms), y) << ms << " ms";
  // The whole-number rule is what 180 - t / 9.375 gives, truncated, for
  // every 16-bit interval.
  for (int t = -32768; t <= 32767; ++t) {
    ASSERT_EQ(drawing::stem_top(static_cast<int16_t>(t)), static_cast<int>(180 - t / 9.375)) << t;
  }
}

TEST(Charts, BarTops) {
  const std::pair<int16_t, int16_t> cases[] = {
      {0, 375}, {1, 373}, {2, 371}, {5, 367}, {10, 359}, {20, 343}, {50, 296}, {99, 219}, {100, 217},
  };
  for (const auto& [count, top] : cases) EXPECT_EQ(drawing::bar_top(count), top) << count;
  // The rule agrees with 375 - 1.57n computed with a 64-bit significand
  // for every count that occurs.
  if (std::numeric_limits<long double>::digits != 64) return;
  for (int n = 0; n <= 100; ++n) {
    const long double exact = 375.0L - static_cast<long double>(n) * static_cast<long double>(1.57);
    EXPECT_EQ(drawing::bar_top(static_cast<int16_t>(n)), static_cast<int>(exact)) << n;
  }
}

class DrawnScreen : public ::testing::Test {
 protected:
  void draw(const Series& s) {
    t.start_graphics();
    drawing::build_result_screen(t.pc, s, drawing::Title::analyser, drawing::Stems::draw);
    img = t.pc.display().frame();
  }
  int at(int x, int y) const { return img.canvas.at(x, y); }

  testing_support::TestPc t;
  platform::Image img;
};

TEST_F(DrawnScreen, BarsOfTheFirstAndLastClassFillTheirSlots) {
  Series s;
  for (int i = 0; i < 100; ++i) s.intervals_ms[i] = i < 50 ? 220 : 1480;  // classes 1 and 26
  draw(s);
  // 50 intervals: rows 296..375. Row 300 lies between two grid lines.
  for (int x = 111; x <= 124; ++x) {
    EXPECT_EQ(at(x, 300), platform::kWhite) << x;
    EXPECT_EQ(at(x, 296), platform::kLightGrey) << "the grid crosses the bar at " << x;
    EXPECT_EQ(at(x, 295), 0) << x;
  }
  for (int x = 486; x <= 499; ++x) EXPECT_EQ(at(x, 300), platform::kWhite) << x;
  EXPECT_EQ(at(110, 300), platform::kLightGrey) << "vertical grid line left of class 1";
  EXPECT_EQ(at(125, 300), platform::kLightGrey) << "vertical grid line right of class 1";
  EXPECT_EQ(at(485, 300), platform::kLightGrey);
  EXPECT_EQ(at(500, 300), platform::kLightGrey);
  // An empty class keeps a one-pixel strip on the axis row only.
  EXPECT_EQ(at(130, 374), 0);
  EXPECT_EQ(at(127, 375), platform::kWhite);
}

TEST_F(DrawnScreen, StemsHangBelowTheBaselineAndRunOffTheTop) {
  Series s;
  s.intervals_ms.fill(800);
  s.intervals_ms[0] = -100;   // x 54, down to y 190
  s.intervals_ms[19] = 1700;  // x 130, up past the top row (right of the title)
  s.intervals_ms[99] = 1500;  // x 450, up to the top of the axis
  draw(s);
  EXPECT_EQ(at(54, 181), platform::kYellow);
  EXPECT_EQ(at(54, 189), platform::kYellow);
  EXPECT_EQ(at(54, 191), platform::kYellow) << "the point's circle below the stem's end";
  EXPECT_EQ(at(54, 193), 0);
  EXPECT_EQ(at(130, 0), platform::kYellow);
  EXPECT_EQ(at(450, 21), platform::kYellow);
  EXPECT_EQ(at(450, 17), 0);
  // Beat 3 at x 62 ends at y 180 - 800 / 9.375 = 94.
  EXPECT_EQ(at(62, 95), platform::kYellow);
  EXPECT_EQ(at(62, 92), 0);
  // No stem stands between the beats.
  EXPECT_EQ(at(60, 120), 0);
}

TEST_F(DrawnScreen, BackgroundIsBlue) {
  Series s;
  s.intervals_ms.fill(800);
  draw(s);
  EXPECT_EQ(at(600, 470), 0);
  EXPECT_EQ(img.palette[0], platform::standard_palette()[platform::kBlue]);
}

}  // namespace
