// The indices, for the worked cases of the method and for the cases this
// system settles itself (no empty class beside the mode class, a sum of 0).

#include "analysis/indices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analysis/histogram.h"
#include "tests/support/index_cases.h"

namespace {

using analysis::Histogram;
using analysis::Indices;
using analysis::Series;
using testing_support::index_cases;
using testing_support::IndexCase;
using testing_support::indices_of;
using testing_support::series_of_runs;

void expect_close(double got, double want, const char* name) {
  EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << name;
}

TEST(Indices, WorkedCases) {
  for (const IndexCase& c : index_cases()) {
    SCOPED_TRACE(c.what);
    const Indices x = indices_of(series_of_runs(c.runs));
    EXPECT_EQ(x.amo, c.amo);
    EXPECT_EQ(x.mode_class, c.k);
    expect_close(x.mo, c.mo, "Mo");
    EXPECT_EQ(x.empty_class_above, c.a);
    EXPECT_EQ(x.empty_class_below, c.b);
    EXPECT_EQ(x.upper_a_ms, c.aa);
    EXPECT_EQ(x.upper_b_ms, c.bb);
    expect_close(x.dx, c.dx, "dX");
    expect_close(x.ivr, c.ivr, "IVR");
    expect_close(x.papr, c.papr, "PAPR");
    expect_close(x.vpr, c.vpr, "VPR");
    expect_close(x.in, c.in, "IN");
    EXPECT_EQ(x.sm, c.sm);
    EXPECT_EQ(x.has_rate(), c.sm != 0);
    expect_close(x.heart_rate_bpm, c.crp, "heart rate");
  }
}

TEST(Indices, SearchesStopAtTheNearestEmptyClass) {
  // Mode class 12; class 13 occupied, 14 empty, 15 occupied; class 11
  // occupied, 10 empty, 9 occupied.
  Histogram h;
  h.class_counts[9] = 5;
  h.class_counts[11] = 10;
  h.class_counts[12] = 60;
  h.class_counts[13] = 20;
  h.class_counts[15] = 5;
  Series s;
  s.intervals_ms.fill(800);
  Indices x;
  analysis::compute_indices(h, s, x);
  EXPECT_EQ(x.mode_class, 12);
  EXPECT_EQ(x.empty_class_above, 14);
  EXPECT_EQ(x.empty_class_below, 10);
  EXPECT_DOUBLE_EQ(x.dx, (900 - 700 - 50) / 1000.0);
}

}  // namespace
