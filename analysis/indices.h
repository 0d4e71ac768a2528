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
  double sm = 0;   // ms
  double crp = 0;  // beats per minute; 0 when sm is 0
  int16_t k = 0;   // mode class
  int16_t a = 0;   // nearest empty class at or above the mode class (27 if none)
  int16_t b = 0;   // nearest empty class at or below the mode class (0 if none)
  int16_t upper_a_ms = 0;  // upper bound of class a, ms (the lab's aa)
  int16_t upper_b_ms = 0;  // upper bound of class b, ms (the lab's bb)
  bool has_rate() const { return sm != 0; }
};

// Computes every index from the histogram and the series, step by step in
// double precision.
void compute_indices(const Histogram& histogram, const Series& series, Indices& indices);

}  // namespace analysis
