// The 26-class histogram: where the class bounds fall, and that every
// interval within 201..1500 ms is counted exactly once.

#include "analysis/histogram.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using analysis::Histogram;
using analysis::Series;

TEST(Histogram, ClassBounds) {
  const std::pair<int16_t, int> cases[] = {
      {200, 0},   {201, 1},   {250, 1},   {251, 2},  {300, 2}, {800, 12}, {801, 13},   {850, 13},
      {1450, 25}, {1451, 26}, {1500, 26}, {1501, 0}, {0, 0},   {-5, 0},   {-32768, 0}, {32767, 0},
  };
  for (const auto& [ms, c] : cases) {
    EXPECT_EQ(analysis::class_of(ms), c) << ms << " ms";
    if (c == 0) continue;
    // The class's own bounds agree with the classification.
    EXPECT_GT(ms, analysis::class_upper_ms(c) - 50) << ms;
    EXPECT_LE(ms, analysis::class_upper_ms(c)) << ms;
  }
  EXPECT_EQ(analysis::class_centre_ms(1), 225);
  EXPECT_EQ(analysis::class_centre_ms(12), 775);
  EXPECT_EQ(analysis::class_centre_ms(26), 1475);
}

TEST(Histogram, OneClassHoldsAllOfEqualIntervals) {
  Series s;
  s.intervals_ms.fill(780);
  Histogram h;
  analysis::classify(s, h);
  for (int c = 1; c <= analysis::kClasses; ++c) {
    EXPECT_EQ(h.class_counters[c], c == 12 ? 100 : 0) << c;
    EXPECT_EQ(h.class_counts[c], h.class_counters[c]) << c;
  }
}

TEST(Histogram, IntervalsOutsideTheClassesCountNowhere) {
  Series s;
  const int16_t outside[] = {200, 1501, 0, -1, -800, 32767, -32768, 1600};
  for (int i = 0; i < 100; ++i) s.intervals_ms[i] = outside[(i + 1) % 8];
  Histogram h;
  analysis::classify(s, h);
  EXPECT_EQ(h.class_counters, Histogram{}.class_counters);
  EXPECT_EQ(h.class_counts, Histogram{}.class_counts);
}

TEST(Histogram, CountsEachIntervalWithin201To1500ExactlyOnce) {
  std::mt19937 rng(20261221);
  // Wide enough to put a good share outside the classes on both sides.
  std::uniform_int_distribution<int> ms(-200, 1800);
  for (int round = 0; round < 200; ++round) {
    Series s;
    for (int16_t& interval_ms : s.intervals_ms) interval_ms = static_cast<int16_t>(ms(rng));
    Histogram h;
    analysis::classify(s, h);
    int within = 0;
    for (const int16_t x : s.intervals_ms) within += x >= 201 && x <= 1500;
    int sum = 0;
    for (int c = 1; c <= analysis::kClasses; ++c) {
      EXPECT_EQ(h.class_counts[c], h.class_counters[c]);
      EXPECT_GE(h.class_counts[c], 0);
      EXPECT_LE(h.class_counts[c], 100);
      // Recount the class by its definition: 150 + 50c < x <= 200 + 50c.
      int own = 0;
      for (const int16_t x : s.intervals_ms) own += x > 150 + 50 * c && x <= 200 + 50 * c;
      EXPECT_EQ(h.class_counts[c], own) << "class " << c;
      sum += h.class_counts[c];
    }
    ASSERT_EQ(sum, within) << "round " << round;
  }
}

}  // namespace
