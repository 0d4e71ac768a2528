// RR series in the table: how --window and --step cut a series into rows,
// and which intervals the notes name as in no window.

#include "report_test_util.h"

namespace {

using namespace report_test;

TEST(ReportWindows, StepAndWindowCutTheSeriesAndEveryIntervalLeftOutIsNamed) {
  struct Window {
    long first;       // first_interval
    std::string gap;  // the note's words on intervals in no window, empty for none
  };
  struct Case {
    long count, length, step;
    std::vector<Window> rows;
  };
  const Case cases[] = {
      // Windows that meet or overlap leave out only the end.
      {10, 3, 3, {{1, ""}, {4, ""}, {7, "intervals 10 to 10 are in no window"}}},
      {9, 3, 3, {{1, ""}, {4, ""}, {7, ""}}},
      {7, 4, 1, {{1, ""}, {2, ""}, {3, ""}, {4, ""}}},
      {8, 4, 3, {{1, ""}, {4, "intervals 8 to 8 are in no window"}}},
      // A step longer than the window leaves a run out after each window.
      {13,
       3,
       5,
       {{1, "intervals 4 to 5 are in no window"}, {6, "intervals 9 to 10 are in no window"}, {11, ""}}},
      {14,
       3,
       5,
       {{1, "intervals 4 to 5 are in no window"},
        {6, "intervals 9 to 10 are in no window"},
        {11, "intervals 14 to 14 are in no window"}}},
      // The last window's gap runs to the end of the series, not to where
      // a next window would have started.
      {9, 3, 5, {{1, "intervals 4 to 5 are in no window"}, {6, "intervals 9 to 9 are in no window"}}},
      {6, 3, 5, {{1, "intervals 4 to 6 are in no window"}}},
      {3, 3, 100, {{1, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " intervals, --window=" << c.length
                                    << " --step=" << c.step);
    const std::vector<report::Row> rows =
        report::analyse_rr_text("s.rr", rr_series_text(c.count), {c.length, c.step, analysis::RrUnit::ms});
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].first_interval, c.rows[i].first);
      EXPECT_EQ(rows[i].error, "");
      const std::string note =
          "the indices of variational pulsometry are taken over windows of 100 intervals only";
      EXPECT_EQ(rows[i].reading_note(), c.rows[i].gap.empty() ? note : note + "; " + c.rows[i].gap);
      // The window's own intervals, and no other.
      ASSERT_TRUE(rows[i].time_domain);
      double sum = 0;
      for (long k = c.rows[i].first - 1; k < c.rows[i].first - 1 + c.length; ++k) sum += 700 + (k * 37) % 200;
      EXPECT_DOUBLE_EQ(*rows[i].time_domain->mean_nn, sum / static_cast<double>(c.length));
    }
  }
}

// Windows of 100 get the indices as well, and the gap notes stand alone.
TEST(ReportWindows, WindowsOfAHundredWithAGapBetween) {
  const std::vector<report::Row> rows = report::analyse_rr_text("s.rr", rr_series_text(330), {100, 150});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].reading_note(), "intervals 101 to 150 are in no window");
  EXPECT_EQ(rows[1].reading_note(), "intervals 251 to 330 are in no window");
  EXPECT_TRUE(rows[0].measures && rows[1].measures);
  EXPECT_EQ(rows[1].first_interval, 151);
}

}  // namespace
