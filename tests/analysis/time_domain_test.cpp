// The time-domain measures at their edges, worked by hand: too few
// intervals for a value, intervals on the bin edges of the triangular
// index, intervals with no rate, and the 20 % rule at its boundary. The
// measures over whole series are checked against a second implementation
// in tests/report/hrv_check.py.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "analysis/time_domain.h"

namespace {

using analysis::time_domain;

TEST(TimeDomain, ValuesThatNeedMoreIntervalsAreAbsent) {
  const auto none = time_domain(std::vector<double>{});
  EXPECT_FALSE(none.mean_nn || none.sdnn || none.rmssd || none.hti || none.mean_hr_inst);
  const auto one = time_domain(std::vector<double>{800});
  EXPECT_EQ(one.mean_nn, 800);
  EXPECT_FALSE(one.sdnn || one.rmssd || one.sdsd || one.pnn50);
  EXPECT_EQ(one.hti, 1);
  EXPECT_EQ(one.mean_hr_inst, 75);
  // Two intervals: one difference, which has no deviation of its own.
  const auto two = time_domain(std::vector<double>{800, 860});
  EXPECT_EQ(two.rmssd, 60);
  EXPECT_FALSE(two.sdsd);
  EXPECT_EQ(two.pnn50, 50);  // one difference over 50 ms, of two intervals
}

TEST(TimeDomain, TriangularIndexBinsAreClosedOnTheLeftAndTheLastOnBothSides) {
  struct Case {
    std::vector<double> rr;
    std::optional<double> hti;
  };
  const double w = analysis::kTriangularBinMs;
  const Case cases[] = {
      // The longest on an edge closes the last bin, which then holds it.
      {{w, 2 * w, 2 * w}, 1.0},
      // An interval on an inner edge opens the next bin: three bins of one each.
      {{w - 0.001, w, 3 * w}, 3.0},
      {{2 * w - 1e-9, 2 * w - 1e-9, 2 * w, 3 * w}, 4.0 / 2},
      // One unit in the last place below an edge still lies left of it:
      // 65 w is the first edge where multiplying by 1 / w rounds such a
      // value up onto the edge.
      {{std::nextafter(65 * w, 0.0), 65 * w, 67 * w}, 3.0},
      {{std::nextafter(130 * w, 0.0), 130 * w, 132 * w}, 3.0},
      // A zero lies in the first bin; no positive interval, no bins at all.
      {{0, 0, 800}, 3.0 / 2},
      {{0, 0}, std::nullopt},
      // Below 0 lies in no bin but counts in n.
      {{-800, 800, 800}, 3.0 / 2},
      {{-800, -700}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(time_domain(c.rr).hti, c.hti) << c.rr.size() << " intervals from " << c.rr[0];
  }
}

TEST(TimeDomain, TriangularBinIsTheFloorEvenAtTheEdges) {
  // Each edge k w is exact, so the bin k holds k w <= x < (k + 1) w to the
  // bit: on an edge, a hair either side of it, and below 0.
  for (long k = -40; k <= 3000; ++k) {
    const double edge = static_cast<double>(k) * analysis::kTriangularBinMs;
    for (const double x : {edge, std::nextafter(edge, -1e9), std::nextafter(edge, 1e9), edge + 1}) {
      const long bin = analysis::triangular_bin(x);
      EXPECT_LE(static_cast<double>(bin) * analysis::kTriangularBinMs, x) << x;
      EXPECT_GT(static_cast<double>(bin + 1) * analysis::kTriangularBinMs, x) << x;
    }
  }
}

TEST(TimeDomain, RatesNeedPositiveIntervalsAndArtefactsAreMoreThanAFifth) {
  EXPECT_FALSE(time_domain(std::vector<double>{800, 0, 800}).mean_hr_inst);
  EXPECT_FALSE(time_domain(std::vector<double>{800, -800}).mean_hr_inst);
  EXPECT_EQ(time_domain(std::vector<double>{600, 1200}).mean_hr_inst, 75);  // (100 + 50) / 2
  // 1000 -> 1200 is exactly a fifth, 1200 -> 1440.5 just more, 1440.5 ->
  // 1152.4 exactly a fifth down; 1152.4 -> 900 more.
  EXPECT_EQ(time_domain(std::vector<double>{1000, 1200, 1440.5, 1152.4, 900}).artefacts, 2);
}

}  // namespace

namespace {

// A window moved along a series by steps shorter and longer than itself
// gives the values of the same window measured alone: the counts and the
// triangular index exactly, the rest to a few units in the last place.
TEST(SlidingTimeDomain, AgreesWithEachWindowMeasuredAlone) {
  std::vector<double> rr;
  for (int i = 0; i < 3000; ++i) {
    rr.push_back(700 + 90 * std::sin(i * 0.05) + (i * 37 % 23) + ((i % 97) == 0 ? 400 : 0) + 0.25 * (i % 4));
  }
  rr[1500] = 2 * analysis::kTriangularBinMs * 100;  // a longest interval on a bin edge
  rr[1501] = 0;                                     // and one with no rate
  struct Case {
    size_t length, step;
  };
  for (const Case c : {Case{50, 1}, Case{50, 7}, Case{300, 25}, Case{100, 100}, Case{40, 90}, Case{3, 1}}) {
    analysis::SlidingTimeDomain sliding;
    sliding.assign(rr, 0, c.length);
    for (size_t first = 0; first + c.length <= rr.size(); first += c.step) {
      sliding.move_to(first, first + c.length);
      const auto got = sliding.measures();
      const auto want = analysis::time_domain(std::span<const double>(rr).subspan(first, c.length));
      SCOPED_TRACE(testing::Message() << "window " << c.length << " step " << c.step << " from " << first);
      auto near = [](const std::optional<double>& a, const std::optional<double>& b) {
        return a.has_value() == b.has_value() &&
               (!a || std::fabs(*a - *b) <= 1e-12 * std::max(1.0, std::fabs(*b)));
      };
      EXPECT_TRUE(near(got.mean_nn, want.mean_nn));
      EXPECT_TRUE(near(got.sdnn, want.sdnn));
      EXPECT_TRUE(near(got.rmssd, want.rmssd));
      // The variance of the differences, to 1e-12 of their mean square: in
      // a window of three it is that of two nearly equal differences.
      EXPECT_TRUE(got.sdsd.has_value() == want.sdsd.has_value() &&
                  (!got.sdsd || std::fabs(*got.sdsd * *got.sdsd - *want.sdsd * *want.sdsd) <=
                                    1e-12 * std::max(1.0, *want.rmssd * *want.rmssd)));
      EXPECT_TRUE(near(got.mean_hr_inst, want.mean_hr_inst));
      EXPECT_EQ(got.pnn50, want.pnn50);
      EXPECT_EQ(got.pnn20, want.pnn20);
      EXPECT_EQ(got.hti, want.hti);
      EXPECT_EQ(got.artefacts, want.artefacts);
      EXPECT_EQ(got.min_hr, want.min_hr);
      EXPECT_EQ(got.max_hr, want.max_hr);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
