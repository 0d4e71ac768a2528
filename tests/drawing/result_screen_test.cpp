// Whole result screens as pictures, and what the screen's builder computes.

#include "drawing/result_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/record_file.h"
#include "drawing/panel.h"
#include "platform/pc/pc.h"
#include "tests/support/golden.h"
#include "tests/support/series_fixtures.h"
#include "tests/support/test_pc.h"

namespace {

using analysis::Series;
using drawing::Stems;
using drawing::Title;
using testing_support::recorded_series;

Series worked_example() {
  Series s;
  // Classes 11..14 hold 10, 45, 35 and 10, in a mixed order.
  const int16_t cycle[20] = {780, 820, 780, 730, 820, 780, 880, 820, 780, 780,
                             820, 780, 730, 780, 820, 780, 880, 820, 780, 820};
  for (int i = 0; i < 100; ++i) s.intervals_ms[i] = cycle[i % 20];
  return s;
}

platform::Image screen_of(const Series& s, Title title) {
  testing_support::TestPc t;
  t.start_graphics();
  drawing::build_result_screen(t.pc, s, title, Stems::draw);
  return t.pc.display().frame();
}

TEST(ResultScreen, WorkedExample) {
  const Series s = worked_example();
  const analysis::Analysis a = analysis::analyse(s);
  ASSERT_EQ(a.histogram.class_counts[12], 45);
  ASSERT_EQ(a.indices.sm, 79900);
  testing_support::expect_golden(screen_of(s, Title::analyser),
                                 "the worked example: four classes, AMo 45 %, heart rate 75.1");
}

TEST(ResultScreen, AllInOneClass) {
  Series s;
  s.intervals_ms.fill(820);
  testing_support::expect_golden(screen_of(s, Title::analyser),
                                 "every interval in class 13: one full bar, values wider than their fields");
}

TEST(ResultScreen, IntervalsOffTheScale) {
  // Negative intervals hang below the baseline, long ones run off the top,
  // and the extremes of 16 bits draw without harm.
  Series s;
  const int16_t values[] = {-100, 0, 150, 900, 1690, 1700, 2500, -32768, 32767, -800, 500, 1500};
  for (int i = 0; i < 100; ++i) s.intervals_ms[i] = values[i % 12];
  testing_support::expect_golden(screen_of(s, Title::analyser),
                                 "stems below the baseline and off the top, clipped at the screen's edges");
}

TEST(ResultScreen, RealSeries) {
  testing_support::expect_golden(screen_of(recorded_series(), Title::analyser),
                                 "the result screen of a real resting rhythm, as beatview shows it");
}

TEST(ResultScreen, RecorderTitleWithStemsDrawnBeforehand) {
  // The recorder starts the screen and draws each stem as it forms the
  // interval; the builder then adds the rest.
  const Series s = recorded_series();
  testing_support::TestPc t;
  t.start_graphics();
  drawing::result_screen_start(t.pc);
  for (int i = 0; i < 100; ++i) drawing::rhythmogram_point(t.pc, i + 1, s.intervals_ms[i]);
  drawing::build_result_screen(t.pc, s, Title::recorder, Stems::already_drawn);
  const platform::Image recorder = t.pc.display().frame();
  testing_support::expect_golden(recorder, "the real rhythm's screen with beatrec's title row");

  // Apart from the title in the top text row the two programs' screens
  // are the same.
  const platform::Image analyser = screen_of(s, Title::analyser);
  using testing_support::differing_pixels;
  EXPECT_EQ(differing_pixels(analyser.canvas, recorder.canvas, 16).count, 0);
  EXPECT_GT(differing_pixels(analyser.canvas, recorder.canvas, 0, 16).count, 0);
}

TEST(ResultScreen, AnalyseMatchesWhatTheScreenShows) {
  const Series s = recorded_series();
  testing_support::TestPc t;
  t.start_graphics();
  const drawing::ResultScreen drawn = drawing::build_result_screen(t.pc, s, Title::analyser, Stems::draw);
  const analysis::Analysis pure = analysis::analyse(s);
  drawing::BarTops pure_tops;
  drawing::compute_bar_tops(pure.histogram, pure_tops);
  EXPECT_EQ(drawn.histogram.class_counts, pure.histogram.class_counts);
  EXPECT_EQ(drawn.tops.bar_top_rows, pure_tops.bar_top_rows);
  EXPECT_EQ(drawn.indices.in, pure.indices.in);
  EXPECT_EQ(drawn.indices.heart_rate_bpm, pure.indices.heart_rate_bpm);
  // The console wrote the panel, then the labels.
  EXPECT_NE(t.console.find(drawing::panel_lines(pure.indices)[0].second), std::string::npos);
}

TEST(ResultScreen, RecordFileToScreen) {
  // What a record written by the recorder shows is what the series shows.
  const Series s = recorded_series();
  Series back;
  analysis::Reader reader;
  analysis::read_record_bytes(analysis::record_bytes(s), back, reader);
  EXPECT_EQ(screen_of(back, Title::analyser).canvas, screen_of(s, Title::analyser).canvas);
}

}  // namespace
