// The nonlinear measures. Sample entropy counts its pairs over the
// templates sorted by their first value, so that only pairs already within
// r in that value are compared further; the count is the plain definition's,
// at a fraction of its cost on long series.

#include "analysis/nonlinear.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace analysis {

namespace {

double sample_sd(std::span<const double> v) {
  double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<double>(v.size());
  double squares = 0;
  for (double x : v) squares += (x - mean) * (x - mean);
  return std::sqrt(squares / static_cast<double>(v.size() - 1));
}

}  // namespace

std::optional<Poincare> poincare(std::span<const double> rr) {
  if (rr.size() < 3) return std::nullopt;
  std::vector<double> across(rr.size() - 1), along(rr.size() - 1);
  for (size_t i = 0; i + 1 < rr.size(); ++i) {
    across[i] = (rr[i + 1] - rr[i]) / std::numbers::sqrt2;
    along[i] = (rr[i + 1] + rr[i]) / std::numbers::sqrt2;
  }
  return Poincare{sample_sd(across), sample_sd(along)};
}

SampleEntropyCounts sample_entropy_counts(std::span<const double> x, int m, double r) {
  SampleEntropyCounts c;
  const size_t len = static_cast<size_t>(m);
  if (x.size() <= len) return c;
  const size_t starts = x.size() - len;
  const size_t width = len + 1;
  // The templates of m + 1 values, sorted by their first value and laid
  // side by side, so that the scan over the candidates of one template
  // reads memory in order and counts without branching on the data.
  thread_local std::vector<size_t> order;
  thread_local std::vector<double> t;
  order.resize(starts);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&x](size_t p, size_t q) { return x[p] < x[q]; });
  t.resize(starts * width);
  for (size_t a = 0; a < starts; ++a)
    std::copy_n(x.begin() + static_cast<long>(order[a]), width, t.begin() + static_cast<long>(a * width));
  for (size_t a = 0; a < starts; ++a) {
    const double* p = t.data() + a * width;
    long long b_count = 0, a_count = 0;
    for (size_t b = a + 1; b < starts; ++b) {
      const double* q = t.data() + b * width;
      if (q[0] - p[0] > r) break;
      bool within = true;
      for (size_t k = 1; k < len; ++k) within &= std::fabs(p[k] - q[k]) <= r;
      b_count += within;
      a_count += within & (std::fabs(p[len] - q[len]) <= r);
    }
    c.b += b_count;
    c.a += a_count;
  }
  return c;
}

std::optional<double> sample_entropy(std::span<const double> rr) {
  if (rr.size() < static_cast<size_t>(kSampenM) + 2 || rr.size() > kSampenMostIntervals) return std::nullopt;
  const SampleEntropyCounts c = sample_entropy_counts(rr, kSampenM, kSampenR * sample_sd(rr));
  if (c.a == 0 || c.b == 0) return std::nullopt;
  // ln(B / A) is -ln(A / B) without the -0 of a series whose pairs all go on matching.
  return std::log(static_cast<double>(c.b) / static_cast<double>(c.a));
}

std::optional<double> dfa_fluctuation(std::span<const double> profile, int box) {
  const size_t n = static_cast<size_t>(box);
  const size_t boxes = profile.size() / n;
  if (boxes == 0) return std::nullopt;
  const double count = static_cast<double>(n);
  const double mid = (count - 1) / 2;
  double spread = 0;  // of the positions about their mean
  for (size_t j = 0; j < n; ++j) spread += (static_cast<double>(j) - mid) * (static_cast<double>(j) - mid);
  // The least-squares line leaves the squares of the values about their
  // mean less the part the slope explains. The sums are taken of the
  // values less the box's first one, which keeps them small where the
  // profile has wandered far from 0.
  double residuals = 0;
  for (size_t b = 0; b < boxes; ++b) {
    const double* y = profile.data() + b * n;
    double sum = 0, moment = 0, squares = 0;
    for (size_t j = 0; j < n; ++j) {
      const double u = y[j] - y[0];
      sum += u;
      moment += static_cast<double>(j) * u;
      squares += u * u;
    }
    const double centred_moment = moment - mid * sum;
    residuals += std::max(0.0, squares - sum * sum / count - centred_moment * centred_moment / spread);
  }
  return std::sqrt(residuals / static_cast<double>(boxes * n));
}

std::optional<double> dfa_alpha1(std::span<const double> rr) {
  if (rr.size() < static_cast<size_t>(kDfaLargest)) return std::nullopt;
  double mean = 0;
  for (double v : rr) mean += v;
  mean /= static_cast<double>(rr.size());
  std::vector<double> profile(rr.size());
  double sum = 0;
  for (size_t i = 0; i < rr.size(); ++i) {
    sum += rr[i] - mean;
    profile[i] = sum;
  }
  // A fluctuation this small against the intervals is rounding left over
  // from a profile that lines fit exactly, whose logarithm means nothing.
  const double least = kDfaLeastFluctuation * std::fabs(mean);
  std::vector<double> logn, logf;
  for (int n = kDfaSmallest; n <= kDfaLargest; ++n) {
    const std::optional<double> f = dfa_fluctuation(profile, n);
    if (!f || !(*f > least) || !(*f > 0)) return std::nullopt;
    logn.push_back(std::log(static_cast<double>(n)));
    logf.push_back(std::log(*f));
  }
  const double count = static_cast<double>(logn.size());
  double mx = 0, my = 0;
  for (size_t i = 0; i < logn.size(); ++i) {
    mx += logn[i];
    my += logf[i];
  }
  mx /= count;
  my /= count;
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < logn.size(); ++i) {
    sxy += (logn[i] - mx) * (logf[i] - my);
    sxx += (logn[i] - mx) * (logn[i] - mx);
  }
  return sxy / sxx;
}

}  // namespace analysis
