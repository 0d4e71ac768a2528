// The ways of reading the sliding quantiles held against each other: the
// mask of ranks of a short series, with its portable select and with
// BMI2's where the processor has it, against the cursors of the general
// way, exactly, on series that reach each way's corners.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "analysis/artefacts.h"

namespace {

using analysis::QuantileWay;

std::vector<QuantileWay> ranked_ways() {
  std::vector<QuantileWay> ways = {QuantileWay::ranks_portable};
  if (analysis::has_fast_select()) ways.push_back(QuantileWay::ranks_bmi2);
  return ways;
}

// Series of every kind the ranks are found by: counted on a narrow grid
// of quarter or half milliseconds, radix-sorted over a wide one, sorted off
// the grid; with ties, one or two values, zeros of either sign, negative
// and huge values, and beats lost or added.
std::vector<std::function<double()>> kinds(std::mt19937& random) {
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  return {
      [=]() mutable { return 700 + 0.5 * pick(0, 60); },
      [=]() mutable { return 700 + 0.25 * pick(0, 400); },
      [=]() mutable { return 800.0 + pick(-5, 5) + (pick(0, 20) == 0 ? 800 : 0); },
      [=]() mutable { return 300.0 + pick(0, 60) * 500; },
      [=]() mutable { return static_cast<double>(pick(200, 3000)); },
      [=]() mutable { return 700 + 0.1 * pick(0, 60); },
      [=]() mutable { return pick(0, 1) != 0 ? 812.0 : 640.5; },
      [] { return 800.0; },
      [=]() mutable { return pick(0, 2) == 0 ? -0.0 : pick(0, 1) * 0.5; },
      [=]() mutable { return -1000.0 + pick(0, 8) * 0.75; },
      [=]() mutable { return 0x1p49 + 0.25 * pick(0, 8); },
      [=]() mutable { return 1e300 * pick(-3, 3); },
      [=]() mutable { return std::uniform_real_distribution<double>(-1e6, 1e6)(random); },
  };
}

void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t j = 0; j < a.size(); ++j) {
    ASSERT_EQ(std::bit_cast<uint64_t>(a[j]), std::bit_cast<uint64_t>(b[j]))
        << what << ", at " << j << ": " << a[j] << " and " << b[j];
  }
}

TEST(ArtefactWays, RanksGiveTheQuantilesAndClassesOfTheGeneralWay) {
  std::mt19937 random(2026);
  const auto values = kinds(random);
  for (size_t kind = 0; kind < values.size(); ++kind) {
    for (size_t n = 1; n <= 300; n += n < 140 ? 1 : 29) {
      std::vector<double> v(n);
      for (double& x : v) x = values[kind]();
      const std::string series = "kind " + std::to_string(kind) + ", length " + std::to_string(n);
      for (int width : {analysis::kArtefactMedian, analysis::kArtefactWindow}) {
        for (double q : {0.25, 0.5, 0.75}) {
          const auto general = analysis::centred_quantile(v, width, q, QuantileWay::general);
          for (QuantileWay way : ranked_ways()) {
            expect_same_bits(analysis::centred_quantile(v, width, q, way), general,
                             series + ", width " + std::to_string(width) + ", q " + std::to_string(q) +
                                 ", way " + std::to_string(static_cast<int>(way)));
          }
        }
      }
      const auto classes = analysis::classify_artefacts(v, QuantileWay::general);
      for (QuantileWay way : ranked_ways())
        ASSERT_EQ(analysis::classify_artefacts(v, way), classes) << series;
      ASSERT_EQ(analysis::classify_artefacts(v), classes) << series;
    }
  }
}

}  // namespace
