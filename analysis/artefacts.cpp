// The artefact classes and their correction, as artefacts.h describes
// them. The quartiles and medians over centred windows come from one
// sorted copy of the window that gains a value and loses one per step,
// which costs a shift of at most 91 values instead of a sort.

#include "analysis/artefacts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace analysis {

namespace {

// The quantile q of `count` sorted values, as quantile() below.
double quantile_of(const double* sorted, size_t count, double q) {
  const double at = q * static_cast<double>(count - 1);
  const size_t below = static_cast<size_t>(at);
  if (below + 1 >= count) return sorted[below];
  return sorted[below] + (at - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

// For each j, the quantiles `qs` of v over the window of `width` values
// centred on j, cut short at the ends.
template <size_t K>
std::vector<std::array<double, K>> centred_quantiles(std::span<const double> v, int width,
                                                     const std::array<double, K>& qs) {
  const long n = static_cast<long>(v.size());
  const long half = width / 2;
  std::vector<std::array<double, K>> out(v.size());
  thread_local std::vector<double> buffer;
  buffer.resize(static_cast<size_t>(width) + 1);
  double* window = buffer.data();
  size_t count = 0;
  auto insert = [&](double x) {
    double* at = std::lower_bound(window, window + count, x);
    std::memmove(at + 1, at, static_cast<size_t>(window + count - at) * sizeof(double));
    *at = x;
    ++count;
  };
  auto remove = [&](double x) {
    double* at = std::lower_bound(window, window + count, x);
    std::memmove(at, at + 1, static_cast<size_t>(window + count - at - 1) * sizeof(double));
    --count;
  };
  for (long i = 0; i < std::min(half, n); ++i) insert(v[static_cast<size_t>(i)]);
  for (long j = 0; j < n; ++j) {
    if (j + half < n) insert(v[static_cast<size_t>(j + half)]);
    if (j - half - 1 >= 0) remove(v[static_cast<size_t>(j - half - 1)]);
    for (size_t k = 0; k < K; ++k) out[static_cast<size_t>(j)][k] = quantile_of(window, count, qs[k]);
  }
  return out;
}

// alpha times the quartile deviation of |v| about each place.
std::vector<double> thresholds(std::span<const double> v) {
  std::vector<double> magnitude(v.size());
  for (size_t i = 0; i < v.size(); ++i) magnitude[i] = std::fabs(v[i]);
  const auto quartiles = centred_quantiles<2>(magnitude, kArtefactWindow, {0.25, 0.75});
  std::vector<double> th(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    th[i] = kArtefactAlpha * std::max((quartiles[i][1] - quartiles[i][0]) / 2, kArtefactLeastDeviationMs);
  }
  return th;
}

}  // namespace

double quantile(std::span<const double> sorted, double q) {
  return quantile_of(sorted.data(), sorted.size(), q);
}

std::vector<double> centred_quantile(std::span<const double> v, int width, double q) {
  const auto each = centred_quantiles<1>(v, width, {q});
  std::vector<double> out(each.size());
  for (size_t j = 0; j < each.size(); ++j) out[j] = each[j][0];
  return out;
}

std::vector<Beat> classify_artefacts(std::span<const double> rr) {
  const size_t n = rr.size();
  std::vector<Beat> beats(n, Beat::normal);
  if (n == 0) return beats;
  std::vector<double> drr(n, 0);
  for (size_t j = 1; j < n; ++j) drr[j] = rr[j] - rr[j - 1];
  const std::vector<double> th1 = thresholds(drr);
  const auto medians = centred_quantiles<1>(rr, kArtefactMedian, {0.5});
  std::vector<double> mrr(n);
  for (size_t j = 0; j < n; ++j) {
    const double m = rr[j] - medians[j][0];
    mrr[j] = m < 0 ? 2 * m : m;
  }
  const std::vector<double> th2 = thresholds(mrr);
  // The normalised differences, 0 beyond either end.
  auto d = [&](long j) {
    return j < 0 || j >= static_cast<long>(n) ? 0.0
                                              : drr[static_cast<size_t>(j)] / th1[static_cast<size_t>(j)];
  };
  for (size_t j = 0; j < n; ++j) {
    const long i = static_cast<long>(j);
    const double dj = d(i);
    const double mj = mrr[j] / th2[j];
    if (std::fabs(dj) <= 1 && std::fabs(mj) <= 3) continue;
    const double s12 = dj > 0 ? std::max(d(i - 1), d(i + 1)) : std::min(d(i - 1), d(i + 1));
    if ((dj > 1 && s12 < -kArtefactC1 * dj - kArtefactC2) ||
        (dj < -1 && s12 > -kArtefactC1 * dj + kArtefactC2)) {
      beats[j] = Beat::ectopic;
      continue;
    }
    const double s22 = dj >= 0 ? std::min(d(i + 1), d(i + 2)) : std::max(d(i + 1), d(i + 2));
    const bool is_long = dj > 1 && s22 < -1;
    const bool is_short = dj < -1 && s22 > 1;
    if (!is_long && !is_short && std::fabs(mj) <= 3) continue;
    const double med = medians[j][0];
    if (is_short && j + 1 < n && std::fabs(rr[j] + rr[j + 1] - med) < th2[j]) {
      beats[j] = Beat::extra;
      ++j;  // the rest of the same beat
    } else if (is_long && std::fabs(rr[j] / 2 - med) < th2[j]) {
      beats[j] = Beat::missed;
    } else {
      beats[j] = Beat::long_short;
    }
  }
  return beats;
}

ArtefactCounts count_artefacts(std::span<const Beat> beats) {
  ArtefactCounts c;
  for (Beat b : beats) {
    c.ectopic += b == Beat::ectopic;
    c.long_short += b == Beat::long_short;
    c.missed += b == Beat::missed;
    c.extra += b == Beat::extra;
  }
  return c;
}

Corrected correct_artefacts(std::span<const double> rr, std::span<const Beat> beats) {
  Corrected c;
  std::vector<bool> replace;
  auto put = [&](double value, size_t from, bool interpolated) {
    c.rr_ms.push_back(value);
    c.source.push_back(static_cast<long>(from));
    replace.push_back(interpolated);
  };
  for (size_t j = 0; j < rr.size(); ++j) {
    switch (beats[j]) {
      case Beat::missed:
        put(rr[j] / 2, j, false);
        put(rr[j] / 2, j, false);
        break;
      case Beat::extra:
        put(j + 1 < rr.size() ? rr[j] + rr[j + 1] : rr[j], j, false);
        ++j;
        break;
      case Beat::ectopic:
      case Beat::long_short: put(rr[j], j, true); break;
      case Beat::normal: put(rr[j], j, false); break;
    }
  }
  const long m = static_cast<long>(c.rr_ms.size());
  for (long k = 0; k < m; ++k) {
    if (!replace[static_cast<size_t>(k)]) continue;
    long left = k - 1, right = k + 1;
    while (left >= 0 && replace[static_cast<size_t>(left)]) --left;
    while (right < m && replace[static_cast<size_t>(right)]) ++right;
    double& value = c.rr_ms[static_cast<size_t>(k)];
    if (left >= 0 && right < m) {
      const double a = c.rr_ms[static_cast<size_t>(left)], b = c.rr_ms[static_cast<size_t>(right)];
      value = a + (b - a) * static_cast<double>(k - left) / static_cast<double>(right - left);
    } else if (left >= 0) {
      value = c.rr_ms[static_cast<size_t>(left)];
    } else if (right < m) {
      value = c.rr_ms[static_cast<size_t>(right)];
    }
  }
  return c;
}

}  // namespace analysis
