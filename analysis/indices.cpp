// The indices of variational pulsometry, computed from the histogram step
// by step in double precision.
//
// Two cases are settled here that the plain steps leave open:
// - When every class from the mode class up to class 26 (or down to class
//   1) holds intervals, the search for an empty class runs off the table.
//   The class just beyond it, 27 above or 0 below, then counts as empty, so
//   its bound is 1550 or 200 ms and dX stays the width of the run of
//   occupied classes around the mode class.
// - When the intervals add up to 0 (a record without numbers reads as 100
//   zeros) there is no heart rate; has_rate() says so.

#include "analysis/indices.h"

namespace analysis {

void compute_indices(const Histogram& histogram, const Series& series, Indices& x) {
  const auto& Z4 = histogram.class_counts;

  // AMo: the largest count, which is also its share of the 100 in per cent.
  x.amo = 0;
  for (int i = 1; i <= kClasses; ++i) {
    if (Z4[i] > x.amo) x.amo = Z4[i];
  }
  // Mode class: among equal counts the highest-numbered class wins; with
  // all slots 0 they all tie and it is class 26.
  for (int i = 1; i <= kClasses; ++i) {
    if (Z4[i] == x.amo) x.mode_class = static_cast<int16_t>(i);
  }
  x.mo = class_centre_ms(x.mode_class);

  // Nearest empty classes at or above and at or below the mode class.
  x.empty_class_above = kClasses + 1;
  for (int i = x.mode_class; i <= kClasses; ++i) {
    if (Z4[i] == 0) {
      x.empty_class_above = static_cast<int16_t>(i);
      break;
    }
  }
  x.empty_class_below = 0;
  for (int i = x.mode_class; i >= 1; --i) {
    if (Z4[i] == 0) {
      x.empty_class_below = static_cast<int16_t>(i);
      break;
    }
  }
  x.upper_a_ms = static_cast<int16_t>(class_upper_ms(x.empty_class_above));
  x.upper_b_ms = static_cast<int16_t>(class_upper_ms(x.empty_class_below));

  // The difference of the bounds is a 16-bit integer; the rest is double.
  const int16_t span = static_cast<int16_t>(x.upper_a_ms - x.upper_b_ms);
  x.dx = (span - 50) / 1000.0;
  x.ivr = x.amo / x.dx;
  x.mo = x.mo / 1000;
  x.papr = x.amo / x.mo;
  x.vpr = 1 / (x.mo * x.dx);
  x.in = x.amo / ((x.dx * x.mo) * 2);

  x.sm = 0;
  for (const int16_t interval_ms : series.intervals_ms) x.sm = x.sm + interval_ms;
  // 60000 / (sm / 100): sixty seconds over the mean interval.
  x.heart_rate_bpm = x.has_rate() ? (60000 / x.sm) * 100 : 0;
}

}  // namespace analysis
