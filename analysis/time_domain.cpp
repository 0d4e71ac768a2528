// The time-domain measures, each by its plain definition. Sums run in
// order over the series; the standard deviations take the mean first and
// then the squared deviations from it, which keeps them exact for series
// whose mean is large against their spread.

#include "analysis/time_domain.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysis {

namespace {

double mean_of(std::span<const double> v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

// The standard deviation with n - 1 in the denominator.
std::optional<double> sample_sd(std::span<const double> v) {
  if (v.size() < 2) return std::nullopt;
  const double mean = mean_of(v);
  double squares = 0;
  for (double x : v) squares += (x - mean) * (x - mean);
  return std::sqrt(squares / static_cast<double>(v.size() - 1));
}

// The bin of x among bins [k w, (k + 1) w), the last of `bins` closed on
// the right as well. Edges k w are exact (w is 125/16), so the estimate,
// a product rather than a slower quotient, is corrected against them where
// rounding put it on the wrong side.
long bin_of(double x, long bins) {
  constexpr double kPerMs = 1 / kTriangularBinMs;
  long k = static_cast<long>(std::floor(x * kPerMs));
  if (static_cast<double>(k) * kTriangularBinMs > x) --k;
  if (static_cast<double>(k + 1) * kTriangularBinMs <= x) ++k;
  return std::min(k, bins - 1);
}

std::optional<double> triangular_index(std::span<const double> v) {
  if (v.empty()) return std::nullopt;
  const double longest = *std::max_element(v.begin(), v.end());
  // The first edge at or above the longest interval closes the last bin.
  long bins = static_cast<long>(std::ceil(longest / kTriangularBinMs));
  if (static_cast<double>(bins) * kTriangularBinMs < longest) ++bins;
  if (bins < 1) return std::nullopt;  // no interval above 0 ms
  // Kept from call to call: a report asks for one histogram per record.
  thread_local std::vector<int> counts;
  counts.assign(static_cast<size_t>(bins), 0);
  int fullest = 0;
  for (double x : v) {
    if (x < 0) continue;  // below the first edge, outside every bin
    fullest = std::max(fullest, ++counts[static_cast<size_t>(bin_of(x, bins))]);
  }
  if (fullest == 0) return std::nullopt;
  return static_cast<double>(v.size()) / fullest;
}

}  // namespace

TimeDomain time_domain(std::span<const double> rr) {
  TimeDomain t;
  const size_t n = rr.size();
  if (n == 0) return t;
  t.mean_nn = mean_of(rr);
  t.sdnn = sample_sd(rr);

  // The successive differences, in one pass. Their mean is known
  // beforehand, (last - first) / (n - 1), so their deviation needs no
  // second pass; the sum telescopes, up to rounding, to that same value.
  const size_t m = n - 1;  // differences
  const double mean_diff = m > 0 ? (rr[n - 1] - rr[0]) / static_cast<double>(m) : 0;
  double squares = 0;
  double deviations = 0;
  int over50 = 0;
  int over20 = 0;
  for (size_t i = 1; i < n; ++i) {
    const double d = rr[i] - rr[i - 1];
    squares += d * d;
    deviations += (d - mean_diff) * (d - mean_diff);
    over50 += std::fabs(d) > 50;
    over20 += std::fabs(d) > 20;
    t.artefacts += 5 * std::fabs(d) > rr[i - 1];
  }
  if (m > 0) {
    t.rmssd = std::sqrt(squares / static_cast<double>(m));
    if (m > 1) t.sdsd = std::sqrt(deviations / static_cast<double>(m - 1));
    // Over the n intervals, not the n - 1 differences, as the toolboxes do.
    t.pnn50 = 100.0 * over50 / static_cast<double>(n);
    t.pnn20 = 100.0 * over20 / static_cast<double>(n);
  }
  t.hti = triangular_index(rr);
  const auto [shortest, longest] = std::minmax_element(rr.begin(), rr.end());
  if (*longest > 0) t.min_hr = 60000.0 / *longest;
  if (*shortest > 0) t.max_hr = 60000.0 / *shortest;

  if (std::all_of(rr.begin(), rr.end(), [](double x) { return x > 0; })) {
    double rates = 0;
    for (double x : rr) rates += 60000.0 / x;
    t.mean_hr_inst = rates / static_cast<double>(n);
  }
  return t;
}

}  // namespace analysis
