#pragma once
// The time-domain measures of heart rate variability as the common HRV
// toolboxes compute them, so that their users find the same numbers here,
// and a count of intervals that look like artefacts or ectopic beats.
//
// The intervals are in milliseconds and may be fractional. A value that
// cannot be computed (too few intervals, an interval with no rate) is
// absent rather than a number that means nothing.

#include <optional>
#include <span>

namespace analysis {

struct TimeDomain {
  std::optional<double> mean_nn;  // mean interval, ms
  std::optional<double> sdnn;     // standard deviation, with n - 1, ms
  std::optional<double> rmssd;    // root of the mean squared successive difference, ms
  std::optional<double> sdsd;     // standard deviation of the successive differences, with n - 1, ms
  std::optional<double> pnn50;    // per cent of successive differences over 50 ms, of n intervals
  std::optional<double> pnn20;    // the same over 20 ms
  // n divided by the count of the fullest bin of a histogram of
  // kTriangularBinMs wide bins from 0 up to the first edge at or above the
  // longest interval, each bin closed on the left, the last on both sides.
  std::optional<double> hti;
  // Mean of 60000 / interval; absent when an interval is 0 or less.
  std::optional<double> mean_hr_inst;
  // 60000 / the longest interval, and 60000 / the shortest; each absent
  // when that interval is 0 or less.
  std::optional<double> min_hr;
  std::optional<double> max_hr;
  // Intervals that differ from the one before them by more than a fifth of
  // it (5 |RR[i] - RR[i-1]| > RR[i-1]).
  int artefacts = 0;
};

// 1/128 s, the bin width of the triangular index in the literature.
inline constexpr double kTriangularBinMs = 1000.0 / 128;

TimeDomain time_domain(std::span<const double> rr_ms);

}  // namespace analysis
