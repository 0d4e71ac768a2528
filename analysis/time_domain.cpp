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

// The bin of x among bins [k w, (k + 1) w), the last of `bins` closed on
// the right as well. Edges k w are exact (w is 125/16), so the estimate,
// a product rather than a slower quotient, is corrected against them where
// rounding put it on the wrong side.
long bin_of(double x, long bins) { return std::min(triangular_bin(x), bins - 1); }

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

long triangular_bin(double x) {
  constexpr double kPerMs = 1 / kTriangularBinMs;
  // For the intervals, never below 0, the conversion's truncation is the
  // floor, without a call into the maths library.
  const double estimate = x * kPerMs;
  long k = static_cast<long>(estimate >= 0 ? estimate : std::floor(estimate));
  if (static_cast<double>(k) * kTriangularBinMs > x) --k;
  if (static_cast<double>(k + 1) * kTriangularBinMs <= x) ++k;
  return k;
}

TimeDomain time_domain(std::span<const double> rr) {
  TimeDomain t;
  const size_t n = rr.size();
  if (n == 0) return t;
  const double mean = mean_of(rr);
  t.mean_nn = mean;

  // The squares about the mean, those of the successive differences and
  // the rates, in one pass, each sum in order over the series: they are
  // chains of additions, each waiting for the last, which run side by
  // side. The differences' mean is known beforehand, (last - first) /
  // (n - 1), so their deviation needs no second pass; the sum telescopes,
  // up to rounding, to that same value.
  const size_t m = n - 1;  // differences
  const double mean_diff = m > 0 ? (rr[n - 1] - rr[0]) / static_cast<double>(m) : 0;
  double about_mean = (rr[0] - mean) * (rr[0] - mean);
  double squares = 0;
  double deviations = 0;
  double rates = 60000.0 / rr[0];
  bool every_rate = rr[0] > 0;
  int over50 = 0;
  int over20 = 0;
  for (size_t i = 1; i < n; ++i) {
    about_mean += (rr[i] - mean) * (rr[i] - mean);
    const double d = rr[i] - rr[i - 1];
    squares += d * d;
    deviations += (d - mean_diff) * (d - mean_diff);
    over50 += std::fabs(d) > 50;
    over20 += std::fabs(d) > 20;
    t.artefacts += 5 * std::fabs(d) > rr[i - 1];
    rates += 60000.0 / rr[i];
    every_rate &= rr[i] > 0;
  }
  if (m > 0) {
    t.sdnn = std::sqrt(about_mean / static_cast<double>(m));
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
  if (every_rate) t.mean_hr_inst = rates / static_cast<double>(n);
  return t;
}

void SlidingTimeDomain::Sum::add(double x) {
  const double t = sum + x;
  carry += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
  sum = t;
}

void SlidingTimeDomain::assign(std::span<const double> series, size_t first, size_t end) {
  series_ = series;
  long top = 0;
  for (double x : series) top = std::max(top, x >= 0 ? triangular_bin(x) : 0);
  bins_.assign(static_cast<size_t>(top) + 2, 0);
  first_ = end_ = first;
  renew();
  move_to(first, end);
}

void SlidingTimeDomain::renew() {
  // The level is the mean of what the window holds now (its first value
  // for an empty one), which keeps the deviations small.
  double level = first_ < series_.size() ? series_[first_] : 0;
  if (end_ > first_) {
    double sum = 0;
    for (size_t i = first_; i < end_; ++i) sum += series_[i];
    level = sum / static_cast<double>(end_ - first_);
  }
  const size_t first = first_, end = end_;
  level_ = level;
  diff_level_ =
      end > first + 1 ? (series_[end - 1] - series_[first]) / static_cast<double>(end - first - 1) : 0;
  deviations_ = squares_ = diffs_ = diff_squares_ = diff_deviations_ = rates_ = Sum{};
  over50_ = over20_ = artefacts_ = no_rate_ = 0;
  std::fill(bins_.begin(), bins_.end(), 0);
  bins_holding_.assign(1, static_cast<long>(bins_.size()));
  fullest_ = 0;
  lows_.clear();
  highs_.clear();
  lows_from_ = highs_from_ = 0;
  first_ = end_ = first;
  for (size_t i = first; i < end; ++i) add(i);
  moved_ = 0;
}

void SlidingTimeDomain::count_in(long bin, int by) {
  int& c = bins_[static_cast<size_t>(bin)];
  --bins_holding_[static_cast<size_t>(c)];
  c += by;
  if (static_cast<size_t>(c) >= bins_holding_.size()) bins_holding_.resize(static_cast<size_t>(c) + 1, 0);
  ++bins_holding_[static_cast<size_t>(c)];
  if (c > fullest_) fullest_ = c;
  while (fullest_ > 0 && bins_holding_[static_cast<size_t>(fullest_)] == 0) --fullest_;
}

// Interval i joins at the end of the window.
void SlidingTimeDomain::add(size_t i) {
  const double x = series_[i];
  deviations_.add(x - level_);
  squares_.add((x - level_) * (x - level_));
  if (x > 0) {
    rates_.add(60000.0 / x);
  } else {
    ++no_rate_;
  }
  if (x >= 0) count_in(triangular_bin(x), 1);
  if (end_ > first_) {
    const double d = x - series_[i - 1];
    diffs_.add(d - diff_level_);
    diff_squares_.add(d * d);
    diff_deviations_.add((d - diff_level_) * (d - diff_level_));
    over50_ += std::fabs(d) > 50;
    over20_ += std::fabs(d) > 20;
    artefacts_ += 5 * std::fabs(d) > series_[i - 1];
  }
  while (lows_.size() > lows_from_ && series_[lows_.back()] >= x) lows_.pop_back();
  while (highs_.size() > highs_from_ && series_[highs_.back()] <= x) highs_.pop_back();
  lows_.push_back(i);
  highs_.push_back(i);
  end_ = i + 1;
}

// Interval i, the window's first, leaves it.
void SlidingTimeDomain::remove(size_t i) {
  const double x = series_[i];
  deviations_.add(-(x - level_));
  squares_.add(-((x - level_) * (x - level_)));
  if (x > 0) {
    rates_.add(-(60000.0 / x));
  } else {
    --no_rate_;
  }
  if (x >= 0) count_in(triangular_bin(x), -1);
  if (i + 1 < end_) {
    const double d = series_[i + 1] - x;
    diffs_.add(-(d - diff_level_));
    diff_squares_.add(-(d * d));
    diff_deviations_.add(-((d - diff_level_) * (d - diff_level_)));
    over50_ -= std::fabs(d) > 50;
    over20_ -= std::fabs(d) > 20;
    artefacts_ -= 5 * std::fabs(d) > x;
  }
  if (lows_from_ < lows_.size() && lows_[lows_from_] == i) ++lows_from_;
  if (highs_from_ < highs_.size() && highs_[highs_from_] == i) ++highs_from_;
  first_ = i + 1;
  ++moved_;
}

void SlidingTimeDomain::move_to(size_t first, size_t end) {
  if (first >= end_) {
    // No interval in common: the window is made anew.
    first_ = end_ = first;
    renew();
  }
  while (end_ < end) add(end_);
  while (first_ < first) remove(first_);
  if (moved_ >= end_ - first_) renew();
  // The fronts of the running extremes are kept compact.
  if (lows_from_ > 1024 && lows_from_ * 2 > lows_.size()) {
    lows_.erase(lows_.begin(), lows_.begin() + static_cast<long>(lows_from_));
    lows_from_ = 0;
  }
  if (highs_from_ > 1024 && highs_from_ * 2 > highs_.size()) {
    highs_.erase(highs_.begin(), highs_.begin() + static_cast<long>(highs_from_));
    highs_from_ = 0;
  }
}

TimeDomain SlidingTimeDomain::measures() const {
  TimeDomain t;
  const size_t n = end_ - first_;
  if (n == 0) return t;
  const double count = static_cast<double>(n);
  const double deviation = deviations_.value();
  t.mean_nn = level_ + deviation / count;
  if (n > 1) {
    const double spread = std::max(0.0, squares_.value() - deviation * deviation / count);
    t.sdnn = std::sqrt(spread / (count - 1));
    const double m = count - 1;  // differences
    t.rmssd = std::sqrt(std::max(0.0, diff_squares_.value()) / m);
    if (n > 2) {
      // About the differences' own mean, (last - first) / m, from the sums
      // about the level they had when the sums were renewed.
      const double shift = (series_[end_ - 1] - series_[first_]) / m - diff_level_;
      const double about = diff_deviations_.value() - 2 * shift * diffs_.value() + m * shift * shift;
      t.sdsd = std::sqrt(std::max(0.0, about) / (m - 1));
    }
    t.pnn50 = 100.0 * static_cast<double>(over50_) / count;
    t.pnn20 = 100.0 * static_cast<double>(over20_) / count;
  }
  t.artefacts = static_cast<int>(artefacts_);
  const double shortest = series_[lows_[lows_from_]];
  const double longest = series_[highs_[highs_from_]];
  // The triangular index: the bins up to the first edge at or above the
  // longest interval; the longest on that edge lies in the last bin.
  long bins = static_cast<long>(std::ceil(longest / kTriangularBinMs));
  if (static_cast<double>(bins) * kTriangularBinMs < longest) ++bins;
  if (bins >= 1 && fullest_ > 0) {
    int fullest = fullest_;
    if (triangular_bin(longest) == bins) {
      fullest = std::max(fullest, bins_[static_cast<size_t>(bins - 1)] + bins_[static_cast<size_t>(bins)]);
    }
    t.hti = count / fullest;
  }
  if (no_rate_ == 0) t.mean_hr_inst = rates_.value() / count;
  if (longest > 0) t.min_hr = 60000.0 / longest;
  if (shortest > 0) t.max_hr = 60000.0 / shortest;
  return t;
}

}  // namespace analysis
