#pragma once
// The 26-class interval histogram: class c holds the intervals x with
// 150 + 50c < x <= 200 + 50c ms (201..250 ms up to 1451..1500 ms).

#include <array>
#include <cstdint>

#include "analysis/series.h"

namespace analysis {

inline constexpr int kClasses = 26;

struct Histogram {
  // The class counters, class_counters[1..26] (the lab's k1..k26), and the
  // intervals in each class as the histogram shows them, class_counts[1..26]
  // (the lab's Z4). Classes are numbered from 1, as the method numbers
  // them; index 0 is unused.
  std::array<int16_t, kClasses + 1> class_counters{};
  std::array<int16_t, kClasses + 1> class_counts{};
};

// The class (1..26) that takes an interval, or 0 for none.
int class_of(int16_t interval_ms);
inline int class_centre_ms(int c) { return 175 + 50 * c; }
inline int class_upper_ms(int c) { return 200 + 50 * c; }

// Counts the 100 intervals of the series into the histogram, in index order.
void classify(const Series& series, Histogram& histogram);

}  // namespace analysis
