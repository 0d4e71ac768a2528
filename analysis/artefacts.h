#pragma once
// Artefacts of an interval series classified after Lipponen and
// Tarvainen, "A robust algorithm for heart rate variability time series
// artefact correction using novel beat classification", Journal of Medical
// Engineering & Technology 43 (2019) 173-181, the method of Kubios HRV's
// automatic correction, with the paper's parameters; and their correction.
//
// With dRR[j] = RR[j] - RR[j-1] (0 for the first interval, and for the
// places beyond either end), and med[j] the median of the 11 intervals
// centred on j, mRR[j] = RR[j] - med[j], doubled where negative. Each is
// divided by its threshold: alpha times the quartile deviation of its
// absolute values over the 91 values centred on j (windows cut short at
// the ends, quartiles interpolated linearly between the sorted values). A
// quartile deviation below half a millisecond, the resolution of a
// record, is taken as half a millisecond, so that a series steadier than
// its resolution still has a threshold above 0.
//
// An interval is tested when |dRR| > 1 or |mRR| > 3:
//   ectopic     dRR > 1 and S12 < -c1 dRR - c2, or dRR < -1 and
//               S12 > -c1 dRR + c2, where S12 is the larger (for dRR > 0)
//               or the smaller (for dRR < 0) of dRR[j-1] and dRR[j+1];
//   long        dRR > 1 and S22 < -1, short  dRR < -1 and S22 > 1, where
//               S22 is the smaller (dRR >= 0) or the larger (dRR < 0) of
//               dRR[j+1] and dRR[j+2]; or either with |mRR| > 3;
//   missed      long (by S22) and |RR[j] / 2 - med[j]| < Th2[j];
//   extra       short (by S22) and |RR[j] + RR[j+1] - med[j]| < Th2[j];
//               the interval after it is then the rest of the same beat
//               and is not tested on its own;
//   long_short  long or short and neither missed nor extra.

#include <cstddef>
#include <span>
#include <vector>

namespace analysis {

inline constexpr double kArtefactC1 = 0.13;
inline constexpr double kArtefactC2 = 0.17;
inline constexpr double kArtefactAlpha = 5.2;
inline constexpr int kArtefactWindow = 91;  // beats, for the quartile deviations
inline constexpr int kArtefactMedian = 11;  // beats, for the median filter
inline constexpr double kArtefactLeastDeviationMs = 0.5;

enum class Beat { normal, ectopic, long_short, missed, extra };

// The ways of reading the quantiles over centred windows, which give the
// same values: `general` for any series; for a series of at most
// kRankedMost values, a mask of the window's ranks, with a portable select
// of its members or x86's BMI2 (only where has_fast_select()).
// `automatic` takes the fastest that applies; the tests hold the others
// against each other.
enum class QuantileWay { automatic, general, ranks_portable, ranks_bmi2 };
inline constexpr size_t kRankedMost = 256;
bool has_fast_select();

std::vector<Beat> classify_artefacts(std::span<const double> rr_ms, QuantileWay way = QuantileWay::automatic);

struct ArtefactCounts {
  long ectopic = 0;
  long long_short = 0;
  long missed = 0;
  long extra = 0;
  long total() const { return ectopic + long_short + missed + extra; }
};
ArtefactCounts count_artefacts(std::span<const Beat> beats);

// The quantile q of the values, linearly interpolated between the sorted
// values at q (n - 1); `sorted` ascending, not empty.
double quantile(std::span<const double> sorted, double q);

// For each place j, the quantile q of v over the `width` values centred on
// j (an odd width; the window cut short at the ends), as the thresholds
// and the median filter read them.
std::vector<double> centred_quantile(std::span<const double> v, int width, double q,
                                     QuantileWay way = QuantileWay::automatic);

// The corrected series: a missed beat's interval split into two halves, an
// extra beat's interval merged with the next, and each ectopic, long or
// short interval replaced by the straight line through the nearest
// uncorrected intervals on either side (by their places in the corrected
// series), or by the one on its only side. `source[i]` is the place in the
// series as read of the interval that corrected interval i comes from.
struct Corrected {
  std::vector<double> rr_ms;
  std::vector<long> source;
};
Corrected correct_artefacts(std::span<const double> rr_ms, std::span<const Beat> beats);

}  // namespace analysis
