// Classification of the interval series into the 26 classes of 50 ms.
// Intervals of 200 ms or less and of more than 1500 ms (0 and negative
// values included) belong to no class: they are still part of the 100 on
// which AMo rests and of the heart rate, but they are not counted here.

#include "analysis/histogram.h"

namespace analysis {

int class_of(int16_t interval_ms) {
  const int x = interval_ms;
  if (x <= class_upper_ms(0) || x > class_upper_ms(kClasses)) return 0;
  // Class c holds 151 + 50c .. 200 + 50c, so 201..250 is class 1.
  return (x - 201) / 50 + 1;
}

void classify(const Series& series, Histogram& histogram) {
  for (const int16_t interval_ms : series.intervals_ms) {
    const int c = class_of(interval_ms);
    if (c == 0) continue;
    ++histogram.class_counters[c];
    histogram.class_counts[c] = histogram.class_counters[c];
  }
}

}  // namespace analysis
