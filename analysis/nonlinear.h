#pragma once
// The Poincaré plot's deviations, sample entropy and the short-term
// scaling exponent of detrended fluctuation analysis, each by its
// published definition, over the intervals as given (nothing detrended or
// filtered first). Values that cannot be computed are absent.

#include <cstddef>
#include <optional>
#include <span>

namespace analysis {

struct Poincare {
  double sd1 = 0;  // ms: deviation, with n - 1, of (RR[i+1] - RR[i]) / sqrt 2
  double sd2 = 0;  // ms: the same of (RR[i+1] + RR[i]) / sqrt 2
};
// Absent for fewer than 3 intervals (2 points of the plot).
std::optional<Poincare> poincare(std::span<const double> rr_ms);

// Richman and Moorman's sample entropy with m = 2 and r = 0.2 SDNN (with
// n - 1): of the N - m templates that start at 0 .. N - m - 1, the pairs
// within r of each other in every point (Chebyshev distance <= r), a pair
// never with itself, B of length m and A of length m + 1; the value is
// -ln(A / B). Absent when A or B is 0.
inline constexpr int kSampenM = 2;
inline constexpr double kSampenR = 0.2;
struct SampleEntropyCounts {
  long long a = 0;  // matching pairs of length m + 1
  long long b = 0;  // of length m
};
SampleEntropyCounts sample_entropy_counts(std::span<const double> x, int m, double r);
// The pairs grow with the square of the length: a day's 100000 beats take
// a second or two, ten million would take days. Longer series get none.
inline constexpr size_t kSampenMostIntervals = 200000;
std::optional<double> sample_entropy(std::span<const double> rr_ms);

// Peng's DFA alpha 1: the profile is the running sum of the intervals less
// their mean; for each box size n of 4 .. 16, the profile is cut into
// whole boxes of n from its start, a least-squares line fitted in each,
// and F(n) is the root mean square of all residuals. Alpha 1 is the
// least-squares slope of ln F(n) against ln n. Absent for fewer than 16
// intervals and where some F(n) is no more than 1e-9 of the mean interval,
// where lines fit the boxes but for rounding.
inline constexpr double kDfaLeastFluctuation = 1e-9;
inline constexpr int kDfaSmallest = 4;
inline constexpr int kDfaLargest = 16;
std::optional<double> dfa_fluctuation(std::span<const double> profile, int box);
std::optional<double> dfa_alpha1(std::span<const double> rr_ms);

}  // namespace analysis
