#pragma once
// The power of heart rate variability in the three frequency bands that
// the HRV literature names, computed in one fixed and written-down way so
// that the numbers can be reproduced with any numerical toolbox:
//
//   1. beat times are the running sums of the intervals, in seconds, the
//      first beat at the end of the first interval;
//   2. a cubic spline with not-a-knot ends passes through (time, interval);
//   3. it is sampled at 4 Hz from the first beat time up to, but not
//      including, the last;
//   4. the mean of the samples is subtracted;
//   5. Welch's periodogram: periodic Hann segments of 300 s (1200 samples)
//      with 50 % overlap, the FFT as long as the segment, density scaling,
//      one-sided; a series shorter than 300 s is one segment of its own
//      length;
//   6. the trapezoid rule over the closed bands, a bin on an edge counting
//      in both bands.
//
// These are the defaults of Kubios HRV (no detrending, 4 Hz, a 300 s
// window with 50 % overlap).

#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace analysis {

inline constexpr double kResampleHz = 4;
inline constexpr long kWelchSegment = 1200;  // samples: 300 s at 4 Hz
inline constexpr double kVlfHz = 0.04;       // VLF is 0..0.04 Hz
inline constexpr double kLfHz = 0.15;        // LF 0.04..0.15 Hz
inline constexpr double kHfHz = 0.4;         // HF 0.15..0.4 Hz

struct FrequencyDomain {
  double vlf = 0;  // ms^2
  double lf = 0;
  double hf = 0;
  std::optional<double> lf_hf;  // LF / HF; absent when HF is 0
  std::optional<double> lf_nu;  // 100 LF / (LF + HF); absent when both are 0
  std::optional<double> hf_nu;
  double seconds = 0;  // from the first beat to the last
};

// Slopes of the not-a-knot cubic spline through (x[i], y[i]) at each x[i];
// x strictly increasing, at least 4 points.
std::vector<double> spline_slopes(std::span<const double> x, std::span<const double> y);

// The spline through the beats sampled at 4 Hz, mean not yet removed.
// Empty when the series cannot be sampled (see frequency_domain).
std::vector<double> resampled(std::span<const double> rr_ms);

// Welch's one-sided density estimate of `samples` (sampled at `hz`), as
// in step 5 above, at the frequencies k * hz / segment. Bins more than one
// above `up_to_hz` may be left 0: the bands need none of them.
std::vector<double> welch(std::span<const double> samples, double hz, long segment,
                          double up_to_hz = std::numeric_limits<double>::infinity());

// Absent for fewer than 4 intervals, for an interval of 0 ms or less (the
// beat times would not increase), and when the beats span less than the
// two samples that a spectrum needs.
std::optional<FrequencyDomain> frequency_domain(std::span<const double> rr_ms);

}  // namespace analysis
