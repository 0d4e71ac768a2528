#include "tests/support/series_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sensor/rr_file.h"

namespace testing_support {

analysis::Series recorded_series() {
  const std::vector<uint16_t> intervals =
      sensor::read_rr_file(std::string(BEAT_RR_DIR) + "/nsrdb-16265-seg171-normal.rr");
  analysis::Series s;
  if (intervals.size() < static_cast<size_t>(analysis::kIntervals)) {
    ADD_FAILURE() << "the real series has " << intervals.size() << " intervals, fewer than "
                  << analysis::kIntervals;
    return s;
  }
  for (int i = 0; i < analysis::kIntervals; ++i) s.intervals_ms[i] = static_cast<int16_t>(intervals[i]);
  return s;
}

analysis::Series series_of_runs(const std::vector<Run>& runs) {
  analysis::Series s;
  int n = 0;
  for (const Run& r : runs) {
    for (int i = 0; i < r.count; ++i) {
      if (n < analysis::kIntervals) s.intervals_ms[n] = r.ms;
      ++n;
    }
  }
  EXPECT_EQ(n, analysis::kIntervals) << "a series has 100 intervals";
  return s;
}

}  // namespace testing_support
