// The frequency bands by the steps in frequency_domain.h. The spline is
// computed through its slopes at the knots, the tridiagonal system of the
// not-a-knot spline solved by elimination without pivoting: after the
// first row its diagonal dominates, and the first and last rows, which
// carry the not-a-knot conditions, leave positive pivots behind them.

#include "analysis/frequency_domain.h"

#include <cmath>
#include <algorithm>
#include <complex>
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
  double power = 0;
  bool have_previous = false;
  for (size_t k = 0; k < psd.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f < lo - kEdgeHz || f > hi + kEdgeHz) {
      have_previous = false;
      continue;
    }
    if (have_previous) power += bin_hz * (psd[k - 1] + psd[k]) / 2;
    have_previous = true;
  }
  return power;
}

}  // namespace

std::vector<double> spline_slopes(std::span<const double> x, std::span<const double> y) {
  const size_t n = x.size();
  thread_local std::vector<double> dx, slope, lower, diag, upper, b;
  dx.resize(n - 1);
  slope.resize(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    dx[i] = x[i + 1] - x[i];
    slope[i] = (y[i + 1] - y[i]) / dx[i];
  }
  // Row i: lower[i] s[i-1] + diag[i] s[i] + upper[i] s[i+1] = b[i].
  lower.assign(n, 0);
  upper.assign(n, 0);
  diag.resize(n);
  b.resize(n);
  for (size_t i = 1; i + 1 < n; ++i) {
    lower[i] = dx[i];
    diag[i] = 2 * (dx[i - 1] + dx[i]);
    upper[i] = dx[i - 1];
    b[i] = 3 * (dx[i] * slope[i - 1] + dx[i - 1] * slope[i]);
  }
  // Not-a-knot: the third derivative is continuous at the second and the
  // last but one knot, so the first two and the last two pieces are one
  // cubic each.
  const double d0 = x[2] - x[0];
  diag[0] = dx[1];
  upper[0] = d0;
  b[0] = ((dx[0] + 2 * d0) * dx[1] * slope[0] + dx[0] * dx[0] * slope[1]) / d0;
  const double d1 = x[n - 1] - x[n - 3];
  diag[n - 1] = dx[n - 3];
  lower[n - 1] = d1;
  b[n - 1] = (dx[n - 2] * dx[n - 2] * slope[n - 3] + (2 * d1 + dx[n - 2]) * dx[n - 3] * slope[n - 2]) / d1;

  for (size_t i = 1; i < n; ++i) {
    const double factor = lower[i] / diag[i - 1];
    diag[i] -= factor * upper[i - 1];
    b[i] -= factor * b[i - 1];
  }
  std::vector<double> s(n);
  s[n - 1] = b[n - 1] / diag[n - 1];
  for (size_t i = n - 1; i-- > 0;) s[i] = (b[i] - upper[i] * s[i + 1]) / diag[i];
  return s;
}

std::vector<double> resampled(std::span<const double> rr) {
  const size_t n = rr.size();
  if (n < 4) return {};
  thread_local std::vector<double> t;
  t.resize(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!(rr[i] > 0)) return {};
    sum += rr[i];
    t[i] = sum / 1000;
  }
  const std::vector<double> s = spline_slopes(t, rr);
  // Each piece's cubic, in powers of the time since its knot.
  thread_local std::vector<double> c0, c1;
  c0.resize(n - 1);
  c1.resize(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    const double h = t[i + 1] - t[i];
    const double slope = (rr[i + 1] - rr[i]) / h;
    const double third = (s[i] + s[i + 1] - 2 * slope) / h;
    c0[i] = third / h;
    c1[i] = (slope - s[i]) / h - third;
  }
  std::vector<double> out;
  out.reserve(static_cast<size_t>((t[n - 1] - t[0]) * kResampleHz) + 2);
  const double step = 1 / kResampleHz;
  size_t piece = 0;
  for (long k = 0;; ++k) {
    const double at = t[0] + static_cast<double>(k) * step;
    if (!(at < t[n - 1])) break;
    while (piece + 2 < n && at >= t[piece + 1]) ++piece;
    const double u = at - t[piece];
    out.push_back(((c0[piece] * u + c1[piece]) * u + s[piece]) * u + rr[piece]);
  }
  return out;
}

namespace {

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
  return tables.emplace(n, std::move(roots)).first->second;
}

// |X[k]|^2 of the segment for k = 0 .. bins - 1.
void squared_magnitudes(const std::vector<double>& piece, size_t bins, std::vector<double>& out) {
  const size_t n = piece.size();
  out.assign(bins, 0);
  if (smooth(n)) {
    // Eigen's FFT keeps the twiddles of each length it has seen.
    thread_local Eigen::FFT<double> fft;
    thread_local std::vector<std::complex<double>> spectrum;
    fft.fwd(spectrum, piece);
    for (size_t k = 0; k < bins; ++k) out[k] = std::norm(spectrum[k]);
    return;
  }
  // Any other length: Goertzel's recurrence at the few frequencies asked
  // for, all of them side by side, which the compiler turns into vector
  // instructions. Its square magnitude needs no phase at the end.
  thread_local std::vector<double> twice_cos, s1, s2;
  twice_cos.resize(bins);
  s1.assign(bins, 0);
  s2.assign(bins, 0);
  const Roots& roots = roots_of(n);
  for (size_t k = 0; k < bins; ++k) twice_cos[k] = 2 * roots.cosines[k % n];
  double* a1 = s1.data();
  double* a2 = s2.data();
  const double* c = twice_cos.data();
  for (size_t m = 0; m < n; ++m) {
    const double v = piece[m];
    for (size_t k = 0; k < bins; ++k) {
      const double s0 = v + c[k] * a1[k] - a2[k];
      a2[k] = a1[k];
      a1[k] = s0;
    }
  }
  for (size_t k = 0; k < bins; ++k) out[k] = a1[k] * a1[k] + a2[k] * a2[k] - c[k] * a1[k] * a2[k];
}

}  // namespace

std::vector<double> welch(std::span<const double> x, double hz, long segment, double up_to_hz) {
  const size_t length = std::min(x.size(), static_cast<size_t>(segment));
  const size_t step = length - length / 2;
  const size_t segments = (x.size() - length / 2) / step;
  thread_local std::vector<double> window;
  window.resize(length);
  const std::vector<double>& cosines = roots_of(length).cosines;
  double window_power = 0;
  for (size_t i = 0; i < length; ++i) {
    window[i] = 0.5 - 0.5 * cosines[i];  // the periodic Hann window
    window_power += window[i] * window[i];
  }
  const double scale = 1 / (hz * window_power);
  const size_t all_bins = length / 2 + 1;
  // The bins up to the highest frequency asked for, and one more.
  const double highest = up_to_hz * static_cast<double>(length) / hz;
  const size_t bins = highest >= static_cast<double>(all_bins)
                          ? all_bins
                          : std::min(all_bins, static_cast<size_t>(highest) + 2);
  std::vector<double> psd(all_bins, 0);
  thread_local std::vector<double> piece, magnitudes;
  piece.resize(length);
  for (size_t s = 0; s < segments; ++s) {
    for (size_t i = 0; i < length; ++i) piece[i] = x[s * step + i] * window[i];
    squared_magnitudes(piece, bins, magnitudes);
    for (size_t k = 0; k < bins; ++k) {
      // Each frequency but 0 and (for an even length) the Nyquist frequency
      // also stands for its negative twin.
      const bool twin = k > 0 && !(length % 2 == 0 && k == length / 2);
      psd[k] += magnitudes[k] * scale * (twin ? 2 : 1);
    }
  }
  for (double& p : psd) p /= static_cast<double>(segments);
  return psd;
}

std::optional<FrequencyDomain> frequency_domain(std::span<const double> rr) {
  std::vector<double> x = resampled(rr);
  if (x.size() < 2) return std::nullopt;
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  for (double& v : x) v -= mean;
  const std::vector<double> psd = welch(x, kResampleHz, kWelchSegment, kHfHz + kEdgeHz);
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
  double sum = 0;
  for (double v : rr) sum += v;
  f.seconds = sum / 1000;
  return f;
}

}  // namespace analysis
