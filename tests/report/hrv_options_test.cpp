// The options of the compared columns: --window=all, --correct, --csv=excel,
// --quiet, and the progress line, each through the program's own run.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/progress.h"
#include "report_test_util.h"

namespace {

using namespace report_test;

std::string steady_series(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "800\n";
  return text;
}

void write_text(const std::string& path, const std::string& text) { write_bytes(path, text); }

size_t column(const Table& t, const std::string& name) {
  for (size_t i = 0; i < t[0].size(); ++i) {
    if (t[0][i] == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

TEST(HrvOptions, NewOptionsAreParsedAndBadValuesRefused) {
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--window=ALL", "a"},
                                                                                   {"--window=2", "a"},
                                                                                   {"--csv=tsv", "a"},
                                                                                   {"--csv", "a"},
                                                                                   {"--correct=1", "a"}}) {
    const base::Result<report::Options> p = report::parse_options(bad);
    EXPECT_FALSE(p.ok()) << bad[0];
  }
  const base::Result<report::Options> p =
      report::parse_options({"--window", "all", "--correct", "--csv=excel", "-q", "a"});
  ASSERT_TRUE(p.ok()) << (p.ok() ? "" : p.error().text);
  EXPECT_TRUE(p.value().windows.whole);
  EXPECT_TRUE(p.value().windows.correct);
  EXPECT_TRUE(p.value().quiet);
  EXPECT_EQ(p.value().csv, report::CsvStyle::excel);
  EXPECT_EQ(report::parse_options({"--window=2"}).error().text,
            "option '--window' takes a number from 3 to 1000000, or all");
}

TEST(HrvOptions, WindowAllTakesEachSeriesWholeAndCorrectMendsMissedAndExtraBeats) {
  TempFolder dir;
  // 300 beats of 800 ms with one beat lost (1600) and one seen twice
  // (300 + 500): 299 intervals as read.
  std::string text;
  for (int i = 0; i < 300; ++i) {
    if (i == 100) {
      text += "1600\n";
      ++i;
    } else if (i == 200) {
      text += "300\n500\n";
    } else {
      text += "800\n";
    }
  }
  write_text(dir / "a.rr", text);
  write_text(dir / "b.rr", steady_series(37));
  const Report plain = run_report({"--window=all", dir / "a.rr", dir / "b.rr"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(plain.table.size(), 3u);  // one row per file, however long
  const Table& t = plain.table;
  EXPECT_EQ(t[1][column(t, "artefacts_missed")], "1");
  EXPECT_EQ(t[1][column(t, "artefacts_extra")], "1");
  EXPECT_EQ(t[1][column(t, "artefacts_ectopic")], "0");
  EXPECT_EQ(t[1][column(t, "artefacts_long_short")], "0");
  EXPECT_NE(t[1][column(t, "sdnn_ms")], "0");
  EXPECT_EQ(t[2][column(t, "mean_nn_ms")], "800");
  EXPECT_EQ(t[2][column(t, "first_interval")], "1");

  const Report fixed = run_report({"--window=all", "--correct", dir / "a.rr"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  const Table& f = fixed.table;
  // Back to a steady 800 ms: no spread, no power, and the classes and the
  // 20 % count still tell what was read.
  EXPECT_EQ(f[1][column(f, "mean_nn_ms")], "800");
  EXPECT_EQ(f[1][column(f, "sdnn_ms")], "0");
  EXPECT_EQ(f[1][column(f, "rmssd_ms")], "0");
  EXPECT_EQ(f[1][column(f, "sd1_ms")], "0");
  EXPECT_EQ(f[1][column(f, "hf_ms2")], "0");
  EXPECT_EQ(f[1][column(f, "artefacts_missed")], "1");
  EXPECT_EQ(f[1][column(f, "artefacts_extra")], "1");
  EXPECT_EQ(f[1][column(f, "artefacts")], t[1][column(t, "artefacts")]);
  EXPECT_NE(f[1][column(f, "note")].find("2 intervals corrected (1 missed beat split, 1 extra beat merged)"),
            std::string::npos)
      << f[1][column(f, "note")];
}

TEST(HrvOptions, WindowsOfACorrectedSeriesKeepTheFilesNumbering) {
  TempFolder dir;
  std::string text;
  for (int i = 0; i < 400; ++i) text += i == 150 ? "1600\n" : "800\n";
  write_text(dir / "a.rr", text);
  const Report r = run_report({"--correct", dir / "a.rr"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Table& t = r.table;
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[2][column(t, "first_interval")], "101");
  // The window of 101..200 holds the split beat: 101 intervals of 800.
  EXPECT_EQ(t[2][column(t, "mean_nn_ms")], "800");
  EXPECT_EQ(t[2][column(t, "artefacts_missed")], "1");
  EXPECT_EQ(t[1][column(t, "artefacts_missed")], "0");
  // The indices of variational pulsometry keep the interval as read.
  EXPECT_EQ(t[2][column(t, "max_ms")], "1600");
  EXPECT_EQ(t[2][column(t, "max_hr")], "75");
}

// Overlapping windows carry their time-domain values from one to the
// next; each agrees with the window measured on its own, corrected or not.
TEST(HrvOptions, SlidingWindowsAgreeWithEachWindowAlone) {
  std::string text;
  for (int i = 0; i < 700; ++i) {
    const double rr = i % 150 == 75 ? 1600 : 800 + 40 * std::sin(i * 0.2) + (i * 37 % 11) * 0.5;
    text += std::to_string(rr) + "\n";
  }
  for (const bool correct : {false, true}) {
    report::Windows w{120, 7, analysis::RrUnit::ms};
    w.correct = correct;
    const report::Made made = report::prepare_rr_text("s.rr", text, w);
    ASSERT_TRUE(made.series);
    std::vector<report::Row> slid;
    made.series->rows(0, made.series->count(), slid);
    ASSERT_EQ(static_cast<long>(slid.size()), made.series->count());
    for (long k = 0; k < made.series->count(); ++k) {
      const report::Row alone = made.series->row(k);
      const analysis::TimeDomain& a = *alone.time_domain;
      const analysis::TimeDomain& b = *slid[static_cast<size_t>(k)].time_domain;
      SCOPED_TRACE(testing::Message() << "window " << k << (correct ? " corrected" : ""));
      EXPECT_NEAR(*b.mean_nn, *a.mean_nn, 1e-12 * *a.mean_nn);
      EXPECT_NEAR(*b.sdnn, *a.sdnn, 1e-12 * *a.sdnn);
      EXPECT_NEAR(*b.rmssd, *a.rmssd, 1e-12 * *a.rmssd);
      EXPECT_EQ(b.pnn50, a.pnn50);
      EXPECT_EQ(b.hti, a.hti);
      EXPECT_EQ(b.artefacts, a.artefacts);
      EXPECT_EQ(slid[static_cast<size_t>(k)].note, alone.note);
      if (HasFailure()) return;
    }
  }
}

TEST(HrvOptions, ExcelCsvHasAMarkSemicolonsAndDecimalCommas) {
  TempFolder dir;
  write_series(dir / "a;b/Vexa1.dat", series_of_runs({{10, 730}, {45, 780}, {35, 820}, {10, 880}}));
  const Report plain = run_report({dir / "a;b"});
  const base::Result<report::Options> p = report::parse_options({"--csv=excel", dir / "a;b"});
  ASSERT_TRUE(p.ok());
  std::ostringstream out, err;
  ASSERT_EQ(report::tabulate(p.value(), out, err), 0) << err.str();
  const std::string excel = out.str();
  ASSERT_TRUE(excel.starts_with("\xEF\xBB\xBFpath;amo;mo;"));
  // The same cells, fields split at ";" (a path with one in quotes) and
  // every decimal point a comma.
  std::string expected = "\xEF\xBB\xBF";
  for (size_t r = 0; r < plain.table.size(); ++r) {
    for (size_t c = 0; c < plain.table[r].size(); ++c) {
      std::string cell = plain.table[r][c];
      const std::string& name = plain.table[0][c];
      if (r > 0 && name != "path" && name != "note" && name != "error") {
        for (char& ch : cell) ch = ch == '.' ? ',' : ch;
      }
      if (cell.find_first_of(";\"") != std::string::npos) cell = "\"" + cell + "\"";
      expected += (c > 0 ? ";" : "") + cell;
    }
    expected += "\r\n";
  }
  EXPECT_EQ(excel, expected);
  // Such a table given back as an input is the program's own, and left out.
  write_text(dir / "excel.csv", excel);
  EXPECT_EQ(report::is_own_table(excel), true);
  const Report again = run_report({dir / "excel.csv", dir / "a;b"});
  EXPECT_EQ(again.table.size(), 2u);
  EXPECT_NE(again.err.find("a table that beatreport wrote"), std::string::npos) << again.err;
}

TEST(HrvOptions, TheProgressLineWaitsTwoSecondsAndIsClearedAtTheEnd) {
  using Clock = report::Progress::Clock;
  const Clock::time_point start{};
  std::ostringstream err;
  {
    report::Progress p(err, true, 4, start);
    p.row(0, 1, false, start + std::chrono::milliseconds(1900));
    EXPECT_EQ(err.str(), "");  // a short run never shows it
    p.row(1, 0.5, true, start + std::chrono::seconds(3));
    // 1.5 of 4 files in 3 s: 5 s left.
    EXPECT_EQ(err.str(), "\rbeatreport: 1 of 4 files, 1 window, about 5 s left\x1b[K");
    p.row(1, 0.6, true, start + std::chrono::milliseconds(3100));  // within a quarter second: no new line
    EXPECT_EQ(err.str().find("2 windows"), std::string::npos);
  }
  EXPECT_TRUE(err.str().ends_with("\r\x1b[K"));
  std::ostringstream off;
  {
    report::Progress p(off, false, 1, start);
    p.row(0, 0.5, true, start + std::chrono::seconds(10));
  }
  EXPECT_EQ(off.str(), "");
  EXPECT_EQ(report::Progress::line(3, 10, 0, 4000), "beatreport: 3 of 10 files, about 1 h 6 min left");
  // Never on a stream that is not the terminal's standard error.
  EXPECT_FALSE(report::progress_wanted(off, false));
}

}  // namespace
