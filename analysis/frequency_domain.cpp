// The frequency bands by the steps in frequency_domain.h. The spline is
// computed through its slopes at the knots, the tridiagonal system of the
// not-a-knot spline solved by elimination without pivoting: after the
// first row its diagonal dominates, and the first and last rows, which
// carry the not-a-knot conditions, leave positive pivots behind them.

#include "analysis/frequency_domain.h"

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstring>
#include <numbers>
#include <unordered_map>

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wconversion"
#pragma clang diagnostic ignored "-Wshadow"
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <unsupported/Eigen/FFT>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

namespace analysis {

namespace {

// Frequencies on a band's edge compare equal within this: 0.15 Hz is no
// binary fraction, and k * 4 / 1200 need not round to the same double.
constexpr double kEdgeHz = 1e-9;

double band_power(std::span<const double> psd, double bin_hz, double lo, double hi) {
  // From two bins below the band, whose frequencies are certainly outside
  // it, to the first bin above it: the bins beyond add nothing.
  const double below = std::floor((lo - kEdgeHz) / bin_hz) - 2;
  const size_t first = below > 0 ? static_cast<size_t>(below) : 0;
  double power = 0;
  bool have_previous = false;
  for (size_t k = first; k < psd.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f > hi + kEdgeHz) break;
    if (f < lo - kEdgeHz) {
      have_previous = false;
      continue;
    }
    if (have_previous) power += bin_hz * (psd[k - 1] + psd[k]) / 2;
    have_previous = true;
  }
  return power;
}

}  // namespace

namespace {

// Two doubles side by side, for two divisions in one instruction: the
// divider takes little longer for two than for one, and each quotient is
// rounded as it would be alone.
using Pair = double __attribute__((vector_size(16)));

// What the spline and its samples need from one series to the next, kept
// per thread: a class's records would otherwise each allocate it.
struct SplineWork {
  std::vector<double> x, dx, slope, diag, upper, b, s;
};

// The elimination and the back substitution are chains of divisions, each
// waiting for the last; everything else the spline needs is worked out in
// the same loops, where the processor fits it into that wait. `knot(i)`
// stores x[i] in w.x and is called for i = 0, 1, 2, ... in turn; y has
// n >= 4 values.
//
// Row i of the system: lower s[i-1] + diag[i] s[i] + upper[i] s[i+1] = b[i],
// and each row is reduced by the multiple of the one above that clears its
// lower entry. Not-a-knot: the third derivative is continuous at the
// second and the last but one knot, so the first two and the last two
// pieces are one cubic each.
template <class Knot>
[[gnu::always_inline]] inline void eliminate(std::span<const double> y, SplineWork& w, Knot knot) {
  const size_t n = y.size();
  for (auto* v : {&w.x, &w.diag, &w.upper, &w.b}) v->resize(n);
  w.dx.resize(n - 1);
  w.slope.resize(n - 1);
  double *x = w.x.data(), *dx = w.dx.data(), *slope = w.slope.data();
  double *diag = w.diag.data(), *upper = w.upper.data(), *b = w.b.data();
  const auto secant = [&](size_t i) {
    knot(i + 1);
    dx[i] = x[i + 1] - x[i];
    slope[i] = (y[i + 1] - y[i]) / dx[i];
  };
  knot(0);
  secant(0);
  secant(1);
  const double d0 = x[2] - x[0];
  diag[0] = dx[1];
  upper[0] = d0;
  b[0] = ((dx[0] + 2 * d0) * dx[1] * slope[0] + dx[0] * dx[0] * slope[1]) / d0;
  // The row above stays in registers from one row to the next.
  double above_diag = diag[0], above_upper = upper[0], above_b = b[0];
  const auto reduce = [&](size_t i, double factor) {
    diag[i] = above_diag = diag[i] - factor * above_upper;
    b[i] = above_b = b[i] - factor * above_b;
    above_upper = upper[i];
  };
  for (size_t i = 1; i + 1 < n; ++i) {
    diag[i] = 2 * (dx[i - 1] + dx[i]);
    upper[i] = dx[i - 1];
    b[i] = 3 * (dx[i] * slope[i - 1] + dx[i - 1] * slope[i]);
    if (i + 2 < n) {
      // The next secant's division shares an instruction with this row's.
      knot(i + 2);
      dx[i + 1] = x[i + 2] - x[i + 1];
      const Pair q = Pair{dx[i], y[i + 2] - y[i + 1]} / Pair{above_diag, dx[i + 1]};
      slope[i + 1] = q[1];
      reduce(i, q[0]);
    } else {
      reduce(i, dx[i] / above_diag);
    }
  }
  const double d1 = x[n - 1] - x[n - 3];
  diag[n - 1] = dx[n - 3];
  upper[n - 1] = 0;
  b[n - 1] = (dx[n - 2] * dx[n - 2] * slope[n - 3] + (2 * d1 + dx[n - 2]) * dx[n - 3] * slope[n - 2]) / d1;
  reduce(n - 1, d1 / above_diag);
}

// The back substitution, from the last knot to the first, handing each
// piece i, as soon as its slopes are known, to piece(i, s, c1, c0): its
// cubic in the time u since its knot is y[i] + s u + c1 u^2 + c0 u^3.
template <class Piece>
[[gnu::always_inline]] inline void substitute(SplineWork& w, Piece piece) {
  const size_t n = w.x.size();
  w.s.resize(n);
  const double *dx = w.dx.data(), *slope = w.slope.data();
  const double *diag = w.diag.data(), *upper = w.upper.data(), *b = w.b.data();
  double* s = w.s.data();
  // Each slope's division shares an instruction with the third derivative
  // of the piece to its right, and that piece's two remaining divisions
  // share one: the divisions off the chain then seldom hold up the next
  // one on it.
  double right = s[n - 1] = b[n - 1] / diag[n - 1];
  double further = 0;  // the slope at the knot after `right`'s
  const auto finish = [&](size_t i, double third) __attribute__((always_inline)) {
    const Pair q = Pair{slope[i] - s[i], third} / Pair{dx[i], dx[i]};
    piece(i, s[i], q[0] - third, q[1]);
  };
  for (size_t i = n - 1; i-- > 0;) {
    if (i + 2 < n) {
      const Pair q =
          Pair{b[i] - upper[i] * right, right + further - 2 * slope[i + 1]} / Pair{diag[i], dx[i + 1]};
      s[i] = q[0];
      finish(i + 1, q[1]);
    } else {
      s[i] = (b[i] - upper[i] * right) / diag[i];
    }
    further = right;
    right = s[i];
  }
  finish(0, (right + further - 2 * slope[0]) / dx[0]);
}

// Where the samples at 4 Hz lie among the beats. Sample k is taken at
// first + k / 4 s, computed so, and belongs to the piece whose knot is the
// last at or before it; the samples stop before the last beat, and at
// `most`, more than there can be.
struct SampleTimes {
  double first = 0;
  ptrdiff_t most = 0;
  double at(ptrdiff_t k) const { return first + static_cast<double>(k) * (1 / kResampleHz); }
  // The number of samples before the time `knot` (not before `first`):
  // the estimate from the difference, cut to a whole number, can be one
  // off either way, and the times themselves decide. (Signed whole
  // numbers convert to and from doubles in one instruction.)
  ptrdiff_t before(double knot) const {
    const auto estimate = static_cast<ptrdiff_t>((knot - first) * kResampleHz);
    ptrdiff_t k = std::min(estimate, most);
    while (k > 0 && at(k - 1) >= knot) --k;
    while (k < most && at(k) < knot) ++k;
    return k;
  }
};

// The samples of one piece, k from `from` up to `to`, into out[k]. The
// four samples that end at `to` are written whatever the piece's length:
// where it has fewer, the others belong to pieces to the left, which are
// evaluated later and write their own values over them, and the
// processor need not guess how many there are. `out` has four places
// before out[0] for the first piece's.
[[gnu::always_inline]] inline void sample_piece(const SampleTimes& times, double knot, double y, double s,
                                                double c1, double c0, ptrdiff_t from, ptrdiff_t to,
                                                double* out) {
  const auto value = [&](ptrdiff_t k) {
    const double u = times.at(k) - knot;
    out[k] = ((c0 * u + c1) * u + s) * u + y;
  };
#pragma GCC unroll 4
  for (ptrdiff_t j = 1; j <= 4; ++j) value(to - j);
  for (ptrdiff_t k = from; k + 4 < to; ++k) value(k);
}

// The samples into `buffer` from its fifth place on (the four before are
// sample_piece's), their number, and the time of the last beat in
// seconds; 0 samples where there are none.
size_t resample_into(std::span<const double> rr, std::vector<double>& buffer, double& seconds) {
  const size_t n = rr.size();
  if (n < 4) return 0;
  if (!std::all_of(rr.begin(), rr.end(), [](double v) { return v > 0; })) return 0;
  thread_local SplineWork w;
  // The beat times are the running sums, worked out as the elimination
  // reaches them.
  double sum = 0;
  eliminate(
      rr, w, [&](size_t i) __attribute__((always_inline)) {
        sum += rr[i];
        w.x[i] = sum / 1000;
      });
  const double* t = w.x.data();
  seconds = t[n - 1];
  const auto most = static_cast<size_t>((t[n - 1] - t[0]) * kResampleHz) + 2;
  const SampleTimes times{t[0], static_cast<ptrdiff_t>(most)};
  buffer.resize(most + 4);
  double* out = buffer.data() + 4;
  const ptrdiff_t count = times.before(t[n - 1]);
  ptrdiff_t to = count;
  substitute(
      w, [&](size_t i, double s, double c1, double c0) __attribute__((always_inline)) {
        const ptrdiff_t from = i == 0 ? 0 : times.before(t[i]);
        sample_piece(times, t[i], rr[i], s, c1, c0, from, to, out);
        to = from;
      });
  return static_cast<size_t>(count);
}

}  // namespace

std::vector<double> spline_slopes(std::span<const double> x, std::span<const double> y) {
  SplineWork w;
  eliminate(y, w, [&](size_t i) { w.x[i] = x[i]; });
  substitute(w, [](size_t, double, double, double) {});
  return w.s;
}

std::vector<double> resampled(std::span<const double> rr) {
  thread_local std::vector<double> buffer;
  double seconds = 0;
  const size_t count = resample_into(rr, buffer, seconds);
  return {buffer.begin() + 4, buffer.begin() + 4 + static_cast<ptrdiff_t>(count)};
}

namespace {

// Doubles side by side: two, which every target has instructions for (and
// where it has none, the compiler does them one at a time), and four,
// which a PC with AVX2 has.
template <size_t width>
struct Lanes;
template <>
struct Lanes<2> {
  using Type = double __attribute__((vector_size(16)));
};
template <>
struct Lanes<4> {
  using Type = double __attribute__((vector_size(32)));
};
constexpr size_t kMostLanes = 4;

// A segment of the samples, less `offset`, times the window: the
// recurrence below forms each value as it needs it.
struct Segment {
  const double* x;
  double offset;
  const double* window;
  Segment from(size_t m) const { return {x + m, offset, window + m}; }
};

// Goertzel's recurrence s = v + c s1 - s2 over `length` samples for each
// frequency (c is twice its cosine), `width` frequencies in each vector,
// with the state s1, s2 of each as it was before the first sample and as
// it is after the last. `count` is a multiple of kMostLanes.
template <size_t width, size_t length>
[[gnu::always_inline]] inline void goertzel_round(const Segment& in, const double* c, double* s1, double* s2,
                                                  size_t count) {
  using V = typename Lanes<width>::Type;
  V v[length];
#pragma GCC unroll 4
  for (size_t m = 0; m < length; ++m) v[m] = V{} + (in.x[m] - in.offset) * in.window[m];
  for (size_t l = 0; l < count; l += width) {
    V twice_cos, a1, a2;
    std::memcpy(&twice_cos, c + l, sizeof(V));
    std::memcpy(&a1, s1 + l, sizeof(V));
    std::memcpy(&a2, s2 + l, sizeof(V));
    // Unrolled, the state stays in registers through the round.
#pragma GCC unroll 4
    for (size_t m = 0; m < length; ++m) {
      const V t = v[m] + twice_cos * a1 - a2;
      a2 = a1;
      a1 = t;
    }
    std::memcpy(s1 + l, &a1, sizeof(V));
    std::memcpy(s2 + l, &a2, sizeof(V));
  }
}

// The recurrence over all n samples: four go through each vector in one
// round, so that its state is read and written once for the four; the
// additions are the same as one sample at a time.
template <size_t width>
[[gnu::always_inline]] inline void goertzel_rounds(const Segment& in, size_t n, const double* c, double* s1,
                                                   double* s2, size_t count) {
  size_t m = 0;
  for (; m + 4 <= n; m += 4) goertzel_round<width, 4>(in.from(m), c, s1, s2, count);
  for (; m < n; ++m) goertzel_round<width, 1>(in.from(m), c, s1, s2, count);
}

void goertzel_narrow(const Segment& in, size_t n, const double* c, double* s1, double* s2, size_t count) {
  goertzel_rounds<2>(in, n, c, s1, s2, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with four lanes, for a processor that has them; without FMA,
// which would round differently.
[[gnu::target("avx2")]] void goertzel_wide(const Segment& in, size_t n, const double* c, double* s1,
                                           double* s2, size_t count) {
  goertzel_rounds<4>(in, n, c, s1, s2, count);
}

void goertzel(const Segment& in, size_t n, const double* c, double* s1, double* s2, size_t count) {
  static const bool wide = __builtin_cpu_supports("avx2");
  (wide ? goertzel_wide : goertzel_narrow)(in, n, c, s1, s2, count);
}
#else
void goertzel(const Segment& in, size_t n, const double* c, double* s1, double* s2, size_t count) {
  goertzel_narrow(in, n, c, s1, s2, count);
}
#endif

// Whether Eigen's FFT (kissfft) transforms a length quickly: it has
// butterflies of 2, 3, 4 and 5, and takes O(n p) for a prime factor p
// above them, half a millisecond for a prime length near 300.
bool smooth(size_t n) {
  for (size_t p : {2, 3, 5}) {
    while (n % p == 0) n /= p;
  }
  return n == 1;
}

// cos and sin of 2 pi m / n for m = 0 .. n - 1, for the window and the
// transform. The tables are kept by length: the records of a class have a
// few hundred lengths among them, and a table costs more than its use.
struct Roots {
  std::vector<double> cosines, sines;
  std::vector<double> hann;       // the periodic Hann window of this length
  double hann_power = 0;          // the sum of its squares
  bool smooth = false;            // whether the FFT takes this length
  std::vector<double> twice_cos;  // Goertzel's 2 cos for each bin, to a multiple of kMostLanes
};
const Roots& roots_of(size_t n) {
  thread_local std::unordered_map<size_t, Roots> tables;
  constexpr size_t kMostTables = 512;
  auto found = tables.find(n);
  if (found != tables.end()) return found->second;
  if (tables.size() >= kMostTables) tables.clear();
  Roots roots;
  for (size_t m = 0; m < n; ++m) {
    const double angle = 2 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n);
    roots.cosines.push_back(std::cos(angle));
    roots.sines.push_back(std::sin(angle));
  }
  for (size_t m = 0; m < n; ++m) {
    roots.hann.push_back(0.5 - 0.5 * roots.cosines[m]);
    roots.hann_power += roots.hann[m] * roots.hann[m];
  }
  roots.smooth = smooth(n);
  const size_t padded = (n / 2 + kMostLanes) / kMostLanes * kMostLanes;
  for (size_t k = 0; k < padded; ++k) roots.twice_cos.push_back(2 * roots.cosines[k % n]);
  return tables.emplace(n, std::move(roots)).first->second;
}

// |X[k]|^2 of the segment (n values) for k = 0 .. bins - 1.
void squared_magnitudes(const Segment& in, const Roots& roots, size_t bins, std::vector<double>& out) {
  const size_t n = roots.hann.size();
  out.assign(bins, 0);
  if (roots.smooth) {
    // Eigen's FFT keeps the twiddles of each length it has seen.
    thread_local Eigen::FFT<double> fft;
    thread_local std::vector<double> piece;
    thread_local std::vector<std::complex<double>> spectrum;
    piece.resize(n);
    for (size_t i = 0; i < n; ++i) piece[i] = (in.x[i] - in.offset) * in.window[i];
    fft.fwd(spectrum, piece);
    for (size_t k = 0; k < bins; ++k) out[k] = std::norm(spectrum[k]);
    return;
  }
  // Any other length: Goertzel's recurrence at the few frequencies asked
  // for, all of them side by side. Its square magnitude needs no phase at
  // the end.
  thread_local std::vector<double> s1, s2;
  const size_t padded = (bins + kMostLanes - 1) / kMostLanes * kMostLanes;
  s1.assign(padded, 0);
  s2.assign(padded, 0);
  const double* c = roots.twice_cos.data();
  goertzel(in, n, c, s1.data(), s2.data(), padded);
  const double* a1 = s1.data();
  const double* a2 = s2.data();
  for (size_t k = 0; k < bins; ++k) out[k] = a1[k] * a1[k] + a2[k] * a2[k] - c[k] * a1[k] * a2[k];
}

}  // namespace

namespace {

// Welch's estimate of x less `offset` into `psd`, as welch() below.
void welch_into(std::span<const double> x, double offset, double hz, long segment, double up_to_hz,
                std::vector<double>& psd) {
  const size_t length = std::min(x.size(), static_cast<size_t>(segment));
  const size_t step = length - length / 2;
  const size_t segments = (x.size() - length / 2) / step;
  const Roots& roots = roots_of(length);
  const std::vector<double>& window = roots.hann;
  const double scale = 1 / (hz * roots.hann_power);
  const size_t all_bins = length / 2 + 1;
  // The bins up to the highest frequency asked for, and one more.
  const double highest = up_to_hz * static_cast<double>(length) / hz;
  const size_t bins = highest >= static_cast<double>(all_bins)
                          ? all_bins
                          : std::min(all_bins, static_cast<size_t>(highest) + 2);
  psd.assign(all_bins, 0);
  thread_local std::vector<double> magnitudes;
  for (size_t s = 0; s < segments; ++s) {
    squared_magnitudes({x.data() + s * step, offset, window.data()}, roots, bins, magnitudes);
    for (size_t k = 0; k < bins; ++k) {
      // Each frequency but 0 and (for an even length) the Nyquist frequency
      // also stands for its negative twin.
      const bool twin = k > 0 && !(length % 2 == 0 && k == length / 2);
      psd[k] += magnitudes[k] * scale * (twin ? 2 : 1);
    }
  }
  for (size_t k = 0; k < bins; ++k) psd[k] /= static_cast<double>(segments);
}

}  // namespace

std::vector<double> welch(std::span<const double> x, double hz, long segment, double up_to_hz) {
  std::vector<double> psd;
  welch_into(x, 0, hz, segment, up_to_hz, psd);
  return psd;
}

std::optional<FrequencyDomain> frequency_domain(std::span<const double> rr) {
  thread_local std::vector<double> buffer, psd;
  double seconds = 0;
  const size_t count = resample_into(rr, buffer, seconds);
  if (count < 2) return std::nullopt;
  const std::span<const double> x(buffer.data() + 4, count);
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  // The mean is taken off as the segments are windowed.
  welch_into(x, mean, kResampleHz, kWelchSegment, kHfHz + kEdgeHz, psd);
  const size_t length = std::min(x.size(), static_cast<size_t>(kWelchSegment));
  const double bin_hz = kResampleHz / static_cast<double>(length);
  FrequencyDomain f;
  f.vlf = band_power(psd, bin_hz, 0, kVlfHz);
  f.lf = band_power(psd, bin_hz, kVlfHz, kLfHz);
  f.hf = band_power(psd, bin_hz, kLfHz, kHfHz);
  if (f.hf > 0) f.lf_hf = f.lf / f.hf;
  if (f.lf + f.hf > 0) {
    f.lf_nu = 100 * f.lf / (f.lf + f.hf);
    f.hf_nu = 100 * f.hf / (f.lf + f.hf);
  }
  f.seconds = seconds;
  return f;
}

}  // namespace analysis
