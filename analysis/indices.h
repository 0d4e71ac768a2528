#pragma once
// The indices of variational pulsometry (AMo, Mo, dX, IVR, PAPR, VPR, IN)
// and the mean heart rate.

#include <cstdint>

#include "analysis/histogram.h"
#include "analysis/series.h"

namespace analysis {

struct Indices {
  double amo = 0;  // per cent
  double mo = 0;   // seconds once computed
  double dx = 0;   // seconds
  double ivr = 0;
  double papr = 0;
  double vpr = 0;
  double in = 0;
  double sm = 0;                  // ms
  double heart_rate_bpm = 0;      // beats per minute; 0 when sm is 0 (the lab's crp)
  int16_t mode_class = 0;         // the fullest class, the highest of equals (the lab's k)
  int16_t empty_class_above = 0;  // nearest empty class at or above the mode class, 27 if none (a)
  int16_t empty_class_below = 0;  // nearest empty class at or below the mode class, 0 if none (b)
  int16_t upper_a_ms = 0;         // upper bound of empty_class_above, ms (the lab's aa)
  int16_t upper_b_ms = 0;         // upper bound of empty_class_below, ms (the lab's bb)
  bool has_rate() const { return sm != 0; }
};

// Computes every index from the histogram and the series, step by step in
// double precision.
void compute_indices(const Histogram& histogram, const Series& series, Indices& indices);

}  // namespace analysis
