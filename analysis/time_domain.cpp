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
// the right as well. Edges k w are exact (w is 125/16), so the quotient is
// corrected against them where rounding put it on the wrong side.
long bin_of(double x, long bins) {
  long k = static_cast<long>(std::floor(x / kTriangularBinMs));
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
  std::vector<int> counts(static_cast<size_t>(bins));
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

  std::vector<double> diffs;
  diffs.reserve(n);
  int over50 = 0;
  int over20 = 0;
  for (size_t i = 1; i < n; ++i) {
    const double d = rr[i] - rr[i - 1];
    diffs.push_back(d);
    over50 += std::fabs(d) > 50;
    over20 += std::fabs(d) > 20;
    t.artefacts += 5 * std::fabs(d) > rr[i - 1];
  }
  if (!diffs.empty()) {
    double squares = 0;
    for (double d : diffs) squares += d * d;
    t.rmssd = std::sqrt(squares / static_cast<double>(diffs.size()));
    t.sdsd = sample_sd(diffs);
    // Over the n intervals, not the n - 1 differences, as the toolboxes do.
    t.pnn50 = 100.0 * over50 / static_cast<double>(n);
    t.pnn20 = 100.0 * over20 / static_cast<double>(n);
  }
  t.hti = triangular_index(rr);

  if (std::all_of(rr.begin(), rr.end(), [](double x) { return x > 0; })) {
    double rates = 0;
    for (double x : rr) rates += 60000.0 / x;
    t.mean_hr_inst = rates / static_cast<double>(n);
  }
  return t;
}

}  // namespace analysis
