// The nonlinear measures. Sample entropy counts its pairs in one of two
// ways that give the plain definition's count: every pair side by side in
// vector instructions for a short series, and over the templates sorted by
// their first value for a long one, where only pairs already within r in
// that value are compared further.

#include "analysis/nonlinear.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <numeric>
#include <utility>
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

// The two deviations go side by side, each sum in its own order as
// sample_sd would take it, so that one chain of additions runs while the
// other waits.
std::optional<Poincare> poincare(std::span<const double> rr) {
  if (rr.size() < 3) return std::nullopt;
  const size_t points = rr.size() - 1;
  const auto across = [rr](size_t i) { return (rr[i + 1] - rr[i]) / std::numbers::sqrt2; };
  const auto along = [rr](size_t i) { return (rr[i + 1] + rr[i]) / std::numbers::sqrt2; };
  double mean_across = 0, mean_along = 0;
  for (size_t i = 0; i < points; ++i) {
    mean_across += across(i);
    mean_along += along(i);
  }
  mean_across /= static_cast<double>(points);
  mean_along /= static_cast<double>(points);
  double squares_across = 0, squares_along = 0;
  for (size_t i = 0; i < points; ++i) {
    squares_across += (across(i) - mean_across) * (across(i) - mean_across);
    squares_along += (along(i) - mean_along) * (along(i) - mean_along);
  }
  return Poincare{std::sqrt(squares_across / static_cast<double>(points - 1)),
                  std::sqrt(squares_along / static_cast<double>(points - 1))};
}

namespace {

// Up to these lengths comparing every pair costs less than the sort: about
// 300 values on a PC, and longer still for whole milliseconds, which go
// sixteen pairs at a time, as far as their 16-bit counts allow.
constexpr size_t kPairwiseMostIntervals = 256;
constexpr size_t kWholePairwiseMostIntervals = 700;

// Two doubles side by side, which every target has instructions for (and
// where it has none, the compiler does them one at a time).
using Pair = double __attribute__((vector_size(16)));
using PairMask = decltype(Pair{} <= Pair{});

Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Clears the sign bits, as std::fabs does.
Pair absolute(Pair v) {
  return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(v) & ~reinterpret_cast<PairMask>(-Pair{}));
}
Pair larger(Pair a, Pair b) { return a > b ? a : b; }

// Every pair of templates of 2 and 3, compared by the distance d between
// their starts: along one distance, template a matches template a + d in
// its k-th value when |x[a + k] - x[a + k + d]| <= r, so the larger of two
// such differences decides B and the largest of three decides A, for two
// starts a at once and without a branch on the data. Over a short series
// this costs less than the sort that the long ones need. The values must
// be finite: the larger of two differences passes over a NaN.
SampleEntropyCounts pairwise_counts_of_2(std::span<const double> x, double r) {
  SampleEntropyCounts c;
  const size_t starts = x.size() - 2;
  const Pair limit = Pair{} + r;
  PairMask b_count{}, a_count{};  // -1 for each match
  for (size_t d = 1; d < starts; ++d) {
    const double* p = x.data();
    const double* q = x.data() + d;
    const size_t pairs = starts - d;
    // The differences at a + 2 are those at a of the next round.
    Pair first = absolute(load_pair(p) - load_pair(q));
    size_t a = 0;
    for (; a + 2 <= pairs; a += 2) {
      const Pair second = absolute(load_pair(p + a + 1) - load_pair(q + a + 1));
      const Pair third = absolute(load_pair(p + a + 2) - load_pair(q + a + 2));
      const Pair two = larger(first, second);
      b_count += two <= limit;
      a_count += larger(two, third) <= limit;
      first = third;
    }
    if (a < pairs) {  // the last start of an odd count
      const double two = std::max(std::fabs(p[a] - q[a]), std::fabs(p[a + 1] - q[a + 1]));
      c.b += two <= r;
      c.a += std::max(two, std::fabs(p[a + 2] - q[a + 2])) <= r;
    }
  }
  c.b -= b_count[0] + b_count[1];
  c.a -= a_count[0] + a_count[1];
  return c;
}

// Sixteen-bit integers, eight side by side: unsigned for arithmetic that
// wraps around, signed for comparisons.
using Words = uint16_t __attribute__((vector_size(16)));
using Shorts = int16_t __attribute__((vector_size(16)));
constexpr size_t kWidth = sizeof(Shorts) / sizeof(int16_t);

Words load_words(const uint16_t* p) {
  Words v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whole numbers this small have differences, and those differences plus
// a limit no larger, that 15 bits hold.
constexpr double kLargestShort = 8191;

bool small_whole_numbers(std::span<const double> x) {
  // The conversion truncates as std::trunc does, for values this small,
  // without a call into the maths library.
  return std::all_of(x.begin(), x.end(), [](double v) {
    return std::fabs(v) <= kLargestShort && v == static_cast<double>(static_cast<int>(v));
  });
}

// The most any lane of pairwise_counts_of_2_whole counts over a series of
// n values: one pair per round, and a round per start of each block.
constexpr size_t most_in_a_lane(size_t n) {
  size_t rounds = 0;
  for (size_t d = 1; d + 3 <= n; d += kWidth) rounds += n - 2 - d;
  return rounds;
}
static_assert(most_in_a_lane(kWholePairwiseMostIntervals) <= 32767);

// The same count as pairwise_counts_of_2 for the whole milliseconds of a
// record, where a whole difference is within r when it is within the
// whole part of r. Lane k of a block of distances d .. d + 7 compares
// start a with start a + d + k, so that one comparison of each pair of
// values serves all three templates that hold it: going along a, the
// matches of values a, a + 1 and a + 2 decide B and A at start a, and
// are carried on to the next round in registers. Past the last start, a
// block's lanes count nothing.
SampleEntropyCounts pairwise_counts_of_2_whole(std::span<const double> x, int limit) {
  const size_t n = x.size();
  // |a - b| <= limit when a - b + limit lies in 0 .. 2 limit, and all that
  // is left below 0 wraps around to above 2^15 + 2 limit. Shifted by
  // 2^15, the test is one signed comparison.
  const Shorts bound = Shorts{} + static_cast<int16_t>(2 * limit - 32767);
  // Each value, and in every lane of a vector, shifted by limit - 2^15.
  std::array<uint16_t, kWholePairwiseMostIntervals + kWidth> v;  // the rounds read past the end
  std::array<Words, kWholePairwiseMostIntervals> every;
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<uint16_t>(static_cast<int>(x[i]));
    every[i] = Words{} + static_cast<uint16_t>(v[i] + limit + 32768);
  }
  std::fill_n(v.begin() + static_cast<long>(n), kWidth, uint16_t{0});
  Shorts lane{};
  for (size_t k = 0; k < kWidth; ++k) lane[k] = static_cast<int16_t>(k);
  const size_t last = n - 3;        // the last start of a template of 3
  Shorts b_matches{}, a_matches{};  // -1 for each match
  for (size_t d = 1; d <= last; d += kWidth) {
    const uint16_t* q = v.data() + d;
    const auto matches = [&](size_t a) {
      return bound > reinterpret_cast<Shorts>(every[a] - load_words(q + a));
    };
    Shorts first = matches(0), second = matches(1);
    const size_t rounds = last - d + 1;                               // lane k has starts 0 .. rounds - 1 - k
    const size_t whole = rounds >= kWidth ? rounds - kWidth + 1 : 0;  // rounds of every lane
    size_t a = 0;
    for (; a < whole; ++a) {
      const Shorts third = matches(a + 2);
      const Shorts b = first & second;
      b_matches += b;
      a_matches += b & third;
      first = second;
      second = third;
    }
    for (; a < rounds; ++a) {
      const Shorts third = matches(a + 2);
      const Shorts b = first & second & (lane < static_cast<int16_t>(rounds - a));
      b_matches += b;
      a_matches += b & third;
      first = second;
      second = third;
    }
  }
  SampleEntropyCounts c;
  for (size_t k = 0; k < kWidth; ++k) {
    c.b -= b_matches[k];
    c.a -= a_matches[k];
  }
  return c;
}

// The templates of m + 1 values, sorted by their first value and laid side
// by side, so that only pairs already within r in that value are compared
// further and the scan over the candidates of one template reads memory
// in order and counts without branching on the data.
SampleEntropyCounts sorted_counts(std::span<const double> x, int m, double r) {
  SampleEntropyCounts c;
  const size_t len = static_cast<size_t>(m);
  if (x.size() <= len) return c;
  const size_t starts = x.size() - len;
  const size_t width = len + 1;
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

}  // namespace

SampleEntropyCounts sample_entropy_counts(std::span<const double> x, int m, double r) {
  const bool pairwise = m == 2 && x.size() > 2;
  if (pairwise && x.size() <= kWholePairwiseMostIntervals && small_whole_numbers(x)) {
    if (!(r >= 0)) return {};
    return pairwise_counts_of_2_whole(x, static_cast<int>(std::min(std::floor(r), kLargestShort * 2)));
  }
  if (pairwise && x.size() <= kPairwiseMostIntervals && std::isfinite(r) &&
      std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); }))
    return pairwise_counts_of_2(x, r);
  return sorted_counts(x, m, r);
}

namespace {

// For whole milliseconds only the whole part of r counts, and the sums of
// the values and of their squares are exact in integers, whatever their
// order: r from them differs from r of sample_sd by rounding alone. Where
// no whole number lies within a billionth of it, both have the same whole
// part, and the standard deviation's two passes in order are not needed.
std::optional<int> whole_part_of_r(std::span<const double> x) {
  const size_t n = x.size();
  if (n > kWholePairwiseMostIntervals) return std::nullopt;
  long long sum = 0, squares = 0;
  for (double v : x) {
    if (!(std::fabs(v) <= kLargestShort) || v != static_cast<double>(static_cast<int>(v)))
      return std::nullopt;
    const long long w = static_cast<int>(v);
    sum += w;
    squares += w * w;
  }
  const long long spread =
      static_cast<long long>(n) * squares - sum * sum;  // n times the squares about the mean
  const double r = kSampenR * std::sqrt(static_cast<double>(spread) /
                                        (static_cast<double>(n) * static_cast<double>(n - 1)));
  const double below = std::floor(r * (1 - 1e-9)), above = std::floor(r * (1 + 1e-9));
  if (below != above) return std::nullopt;
  return static_cast<int>(below);
}

}  // namespace

std::optional<double> sample_entropy(std::span<const double> rr) {
  if (rr.size() < static_cast<size_t>(kSampenM) + 2 || rr.size() > kSampenMostIntervals) return std::nullopt;
  const std::optional<int> limit = kSampenM == 2 ? whole_part_of_r(rr) : std::nullopt;
  const SampleEntropyCounts c = limit ? pairwise_counts_of_2_whole(rr, *limit)
                                      : sample_entropy_counts(rr, kSampenM, kSampenR * sample_sd(rr));
  if (c.a == 0 || c.b == 0) return std::nullopt;
  // ln(B / A) is -ln(A / B) without the -0 of a series whose pairs all go on matching.
  return std::log(static_cast<double>(c.b) / static_cast<double>(c.a));
}

namespace {

// The least-squares line leaves the squares of the values about their mean
// less the part the slope explains. The sums are taken of the values less
// the box's first one, which keeps them small where the profile has
// wandered far from 0. A box size known to the compiler (`fixed`) lets it
// unroll the sums of each box, which are the whole cost of DFA; the
// arithmetic is the same either way.
//
// The sums of each box are chains of additions, each waiting for the
// last; boxes side by side, two in each pair of lanes, keep the processor
// busy while they wait; a group past the last box repeats it in the
// lanes left over, which add nothing. The first value adds nothing (it
// is 0 less its own value) and the second starts each sum as it is, so
// the chains begin there. The residuals are added in the order of the
// boxes all the same.
template <size_t fixed, size_t pairs>
[[gnu::always_inline]] inline void add_residuals(const double* y, size_t n, size_t used, double mid,
                                                 double spread, double& residuals) {
  constexpr size_t kLanes = 2 * pairs;
  std::array<const double*, kLanes> at;  // the boxes past `used` repeat the last one
  for (size_t k = 0; k < kLanes; ++k) at[k] = y + std::min(k, used - 1) * n;
  const auto values = [&at](size_t p, size_t j) { return Pair{at[2 * p][j], at[2 * p + 1][j]}; };
  std::array<Pair, pairs> first, sum, moment, squares;
  for (size_t p = 0; p < pairs; ++p) {
    first[p] = values(p, 0);
    const Pair u = values(p, 1) - first[p];
    sum[p] = u;
    moment[p] = u;
    squares[p] = u * u;
  }
  const auto step = [&](size_t j) {
    const Pair position = Pair{} + static_cast<double>(j);
    for (size_t p = 0; p < pairs; ++p) {
      const Pair u = values(p, j) - first[p];
      sum[p] += u;
      moment[p] += position * u;
      squares[p] += u * u;
    }
  };
  for (size_t j = 2; j < n; ++j) step(j);
  const Pair count = Pair{} + static_cast<double>(n);
  for (size_t p = 0; p < pairs; ++p) {
    const Pair centred_moment = moment[p] - mid * sum[p];
    const Pair left = squares[p] - sum[p] * sum[p] / count - centred_moment * centred_moment / spread;
    const Pair residual = Pair{} < left ? left : Pair{};  // as std::max(0.0, left), NaN to 0
    for (size_t lane = 0; lane < 2 && 2 * p + lane < used; ++lane) residuals += residual[lane];
  }
}

// The squares of the positions 0 .. n - 1 about their mean, added in order.
constexpr double spread_of(size_t n) {
  const double mid = (static_cast<double>(n) - 1) / 2;
  double spread = 0;
  for (size_t j = 0; j < n; ++j) spread += (static_cast<double>(j) - mid) * (static_cast<double>(j) - mid);
  return spread;
}
template <size_t n>
constexpr double kSpread = spread_of(n);

template <size_t fixed>
double fluctuation(std::span<const double> profile, size_t box) {
  const size_t n = fixed ? fixed : box;
  const size_t boxes = profile.size() / n;
  // A box of one value is its own line.
  if (n == 1) return 0;
  const double mid = (static_cast<double>(n) - 1) / 2;
  const double spread = fixed ? kSpread<fixed> : spread_of(n);
  double residuals = 0;
  const double* y = profile.data();
  for (size_t b = 0; b < boxes; b += 4)
    add_residuals<fixed, 2>(y + b * n, n, std::min<size_t>(boxes - b, 4), mid, spread, residuals);
  return std::sqrt(residuals / static_cast<double>(boxes * n));
}

constexpr size_t kFirstFixed = static_cast<size_t>(kDfaSmallest);
constexpr size_t kFixedSizes = static_cast<size_t>(kDfaLargest - kDfaSmallest + 1);
constexpr auto kFixedFluctuations = []<size_t... i>(std::index_sequence<i...>) {
  return std::array{&fluctuation<kFirstFixed + i>...};
}
(std::make_index_sequence<kFixedSizes>());

}  // namespace

std::optional<double> dfa_fluctuation(std::span<const double> profile, int box) {
  const size_t n = static_cast<size_t>(box);
  if (box < 1 || profile.size() < n) return std::nullopt;
  if (n >= kFirstFixed && n - kFirstFixed < kFixedSizes)
    return kFixedFluctuations[n - kFirstFixed](profile, n);
  return fluctuation<0>(profile, n);
}

std::optional<double> dfa_alpha1(std::span<const double> rr) {
  if (rr.size() < static_cast<size_t>(kDfaLargest)) return std::nullopt;
  double mean = 0;
  for (double v : rr) mean += v;
  mean /= static_cast<double>(rr.size());
  thread_local std::vector<double> profile;
  profile.resize(rr.size());
  double sum = 0;
  for (size_t i = 0; i < rr.size(); ++i) {
    sum += rr[i] - mean;
    profile[i] = sum;
  }
  // A fluctuation this small against the intervals is rounding left over
  // from a profile that lines fit exactly, whose logarithm means nothing.
  const double least = kDfaLeastFluctuation * std::fabs(mean);
  static const std::array<double, kFixedSizes> log_sizes = [] {
    std::array<double, kFixedSizes> l;
    for (size_t i = 0; i < kFixedSizes; ++i) l[i] = std::log(static_cast<double>(kFirstFixed + i));
    return l;
  }();
  std::array<double, kFixedSizes> logn, logf;
  for (size_t i = 0; i < kFixedSizes; ++i) {
    const size_t n = kFirstFixed + i;
    const double f = kFixedFluctuations[i](profile, n);
    if (!(f > least) || !(f > 0)) return std::nullopt;
    logn[i] = log_sizes[i];
    logf[i] = std::log(f);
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
