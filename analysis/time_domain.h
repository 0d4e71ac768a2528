#pragma once
// The time-domain measures of heart rate variability as the common HRV
// toolboxes compute them, so that their users find the same numbers here,
// and a count of intervals that look like artefacts or ectopic beats.
//
// The intervals are in milliseconds and may be fractional. A value that
// cannot be computed (too few intervals, an interval with no rate) is
// absent rather than a number that means nothing.

#include <optional>
#include <span>
#include <vector>

namespace analysis {

struct TimeDomain {
  std::optional<double> mean_nn;  // mean interval, ms
  std::optional<double> sdnn;     // standard deviation, with n - 1, ms
  std::optional<double> rmssd;    // root of the mean squared successive difference, ms
  std::optional<double> sdsd;     // standard deviation of the successive differences, with n - 1, ms
  std::optional<double> pnn50;    // per cent of successive differences over 50 ms, of n intervals
  std::optional<double> pnn20;    // the same over 20 ms
  // n divided by the count of the fullest bin of a histogram of
  // kTriangularBinMs wide bins from 0 up to the first edge at or above the
  // longest interval, each bin closed on the left, the last on both sides.
  std::optional<double> hti;
  // Mean of 60000 / interval; absent when an interval is 0 or less.
  std::optional<double> mean_hr_inst;
  // 60000 / the longest interval, and 60000 / the shortest; each absent
  // when that interval is 0 or less.
  std::optional<double> min_hr;
  std::optional<double> max_hr;
  // Intervals that differ from the one before them by more than a fifth of
  // it (5 |RR[i] - RR[i-1]| > RR[i-1]).
  int artefacts = 0;
};

// 1/128 s, the bin width of the triangular index in the literature.
inline constexpr double kTriangularBinMs = 1000.0 / 128;

TimeDomain time_domain(std::span<const double> rr_ms);

// The bin of the triangular index that x falls in, each bin closed on the
// left: floor(x / kTriangularBinMs), exact at the edges.
long triangular_bin(double x);

// The time-domain measures of a window that slides along a series, kept
// up to date as intervals enter at its end and leave at its start, so that
// a step costs the intervals it moves by, not the window's length. Sums
// are compensated and taken about a level near the window's mean, and
// are renewed whole each time the window has moved by its own length; the
// values agree with time_domain() of the same window to within a few
// units in the last place.
class SlidingTimeDomain {
 public:
  // The window [first, end) of `series`, which must outlive this object.
  void assign(std::span<const double> series, size_t first, size_t end);
  // Moves the window to [first, end); neither end may move back.
  void move_to(size_t first, size_t end);
  TimeDomain measures() const;

 private:
  struct Sum {  // Neumaier's compensated sum
    double sum = 0, carry = 0;
    void add(double x);
    double value() const { return sum + carry; }
  };
  void renew();
  void add(size_t i);
  void remove(size_t i);
  void count_in(long bin, int by);

  std::span<const double> series_;
  size_t first_ = 0, end_ = 0;
  size_t moved_ = 0;             // intervals removed since the sums were renewed
  double level_ = 0;             // of the intervals, near their mean
  double diff_level_ = 0;        // of the successive differences, likewise
  Sum deviations_, squares_;     // of x - level
  Sum diffs_, diff_deviations_;  // of d - diff_level and its square, d a successive difference
  Sum diff_squares_, rates_;     // of d^2, and of 60000 / x
  long over50_ = 0, over20_ = 0, artefacts_ = 0, no_rate_ = 0;
  std::vector<int> bins_;           // intervals per bin, closed on the left
  std::vector<long> bins_holding_;  // bins that hold each count
  int fullest_ = 0;
  std::vector<size_t> lows_, highs_;  // places of the running minimum and maximum
  size_t lows_from_ = 0, highs_from_ = 0;
};

}  // namespace analysis
