// The frequency bands by the steps in frequency_domain.h. The spline is
// computed through its slopes at the knots, the tridiagonal system of the
// not-a-knot spline solved by elimination without pivoting: after the
// first row its diagonal dominates, and the first and last rows, which
// carry the not-a-knot conditions, leave positive pivots behind them.

#include "analysis/frequency_domain.h"

#include <cmath>
#include <complex>
#include <numbers>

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
  std::vector<double> dx(n - 1), slope(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    dx[i] = x[i + 1] - x[i];
    slope[i] = (y[i + 1] - y[i]) / dx[i];
  }
  // Row i: lower[i] s[i-1] + diag[i] s[i] + upper[i] s[i+1] = b[i].
  std::vector<double> lower(n, 0), diag(n), upper(n, 0), b(n);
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
  std::vector<double> t(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!(rr[i] > 0)) return {};
    sum += rr[i];
    t[i] = sum / 1000;
  }
  const std::vector<double> s = spline_slopes(t, rr);
  std::vector<double> out;
  const double step = 1 / kResampleHz;
  size_t piece = 0;
  for (long k = 0;; ++k) {
    const double at = t[0] + static_cast<double>(k) * step;
    if (!(at < t[n - 1])) break;
    while (piece + 2 < n && at >= t[piece + 1]) ++piece;
    const double h = t[piece + 1] - t[piece];
    const double slope = (rr[piece + 1] - rr[piece]) / h;
    const double third = (s[piece] + s[piece + 1] - 2 * slope) / h;
    const double c0 = third / h;
    const double c1 = (slope - s[piece]) / h - third;
    const double u = at - t[piece];
    out.push_back(((c0 * u + c1) * u + s[piece]) * u + rr[piece]);
  }
  return out;
}

std::vector<double> welch(std::span<const double> x, double hz, long segment) {
  const size_t length = std::min(x.size(), static_cast<size_t>(segment));
  const size_t step = length - length / 2;
  const size_t segments = (x.size() - length / 2) / step;
  std::vector<double> window(length);
  double window_power = 0;
  for (size_t i = 0; i < length; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
    window_power += window[i] * window[i];
  }
  const double scale = 1 / (hz * window_power);
  const size_t bins = length / 2 + 1;
  std::vector<double> psd(bins, 0);
  // Eigen's FFT keeps the twiddles of each length it has seen.
  thread_local Eigen::FFT<double> fft;
  std::vector<double> piece(length);
  std::vector<std::complex<double>> spectrum;
  for (size_t s = 0; s < segments; ++s) {
    for (size_t i = 0; i < length; ++i) piece[i] = x[s * step + i] * window[i];
    fft.fwd(spectrum, piece);
    for (size_t k = 0; k < bins; ++k) {
      // Each frequency but 0 and (for an even length) the Nyquist frequency
      // also stands for its negative twin.
      const bool twin = k > 0 && !(length % 2 == 0 && k == length / 2);
      psd[k] += std::norm(spectrum[k]) * scale * (twin ? 2 : 1);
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
  const std::vector<double> psd = welch(x, kResampleHz, kWelchSegment);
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
