// The numbers in the table are the analysis's own: for a table of series,
// each written as a record file, read back by the report and parsed from
// the CSV, every index equals what analysis::analyse computes, as a double,
// exactly. The further columns are checked against their definitions.

#include <algorithm>
#include <cmath>
#include <fstream>

#include "records/record_files.h"
#include "report_test_util.h"

namespace {

using namespace report_test;

analysis::Series kWorkedSeries() { return series_of_runs({{10, 730}, {45, 780}, {35, 820}, {10, 880}}); }

struct Case {
  const char* name;
  analysis::Series series;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"worked", series_of_runs({{10, 730}, {45, 780}, {35, 820}, {10, 880}})});
  c.push_back({"tie", series_of_runs({{20, 730}, {40, 780}, {40, 820}})});
  c.push_back({"beyond_empty", series_of_runs({{10, 680}, {50, 780}, {40, 820}})});
  c.push_back({"class13", series_of_runs({{100, 820}})});
  c.push_back({"none_classified", series_of_runs({{50, 150}, {50, 1501}})});
  c.push_back({"all_1600", series_of_runs({{100, 1600}})});
  c.push_back({"sum_zero", series_of_runs({{100, 0}})});
  // Classes are occupied but the intervals cancel: the rate is undefined.
  c.push_back({"sum_zero_classified", series_of_runs({{50, 500}, {50, -500}})});
  c.push_back({"negative", series_of_runs({{60, -800}, {40, 800}})});
  // Every class occupied, so neither search finds an empty class.
  std::vector<int16_t> every;
  for (int i = 0; i < 100; ++i) every.push_back(static_cast<int16_t>(225 + 50 * (i % 26)));
  c.push_back({"every_class", series_of(every)});
  c.push_back({"extremes", series_of_runs({{1, -32768}, {98, 800}, {1, 32767}})});
  // The first 100 intervals of each real series.
  for (const auto& file : fs::directory_iterator(BEAT_RR_DIR)) {
    if (file.path().extension() != ".rr") continue;
    std::ifstream in(file.path());
    std::vector<int16_t> values;
    int v = 0;
    while (values.size() < 100 && in >> v) values.push_back(static_cast<int16_t>(v));
    static std::vector<std::string> names;
    names.push_back(file.path().stem().string());
    c.push_back({names.back().c_str(), series_of(values)});
  }
  return c;
}

TEST(ReportValues, EveryColumnIsTheAnalysisValueReadBackExactly) {
  TempFolder dir;
  const std::vector<Case> table = cases();
  ASSERT_GT(table.size(), 11u) << "the real series are missing from " << BEAT_RR_DIR;
  for (size_t i = 0; i < table.size(); ++i) {
    write_series(dir / ("Vexa" + std::to_string(i + 1) + ".dat"), table[i].series);
  }
  const Report r = run_report({dir.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.table.size(), table.size() + 1);

  const Table& t = r.table;
  auto num = [&](size_t row, const char* col) { return as_double(t[row][column(t, col)]); };
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    const size_t row = i + 1;  // sorted by record number, which is i + 1
    ASSERT_EQ(t[row][0], dir / ("Vexa" + std::to_string(i + 1) + ".dat"));
    const analysis::Series& s = table[i].series;
    const analysis::Analysis a = analysis::analyse(s);
    const analysis::Indices& x = a.indices;
    EXPECT_EQ(num(row, "amo"), x.amo);
    EXPECT_EQ(num(row, "mo"), x.mo);
    EXPECT_EQ(num(row, "dx"), x.dx);
    EXPECT_EQ(num(row, "ivr"), x.ivr);
    EXPECT_EQ(num(row, "papr"), x.papr);
    EXPECT_EQ(num(row, "vpr"), x.vpr);
    EXPECT_EQ(num(row, "in"), x.in);
    EXPECT_EQ(num(row, "sm"), x.sm);
    if (x.sm == 0) {
      EXPECT_EQ(t[row][column(t, "hr")], "");
    } else {
      EXPECT_EQ(num(row, "hr"), x.heart_rate_bpm);
    }
    int classified = 0;
    for (int c = 1; c <= analysis::kClasses; ++c) classified += a.histogram.class_counts[c];
    EXPECT_EQ(num(row, "n_classified"), classified);

    std::vector<int> v(s.intervals_ms.begin(), s.intervals_ms.end());
    std::sort(v.begin(), v.end());
    EXPECT_EQ(num(row, "min_ms"), v.front());
    EXPECT_EQ(num(row, "max_ms"), v.back());
    const double range = (v.back() - v.front()) / 1000.0;
    const double median = (v[49] + v[50]) / 2000.0;
    EXPECT_EQ(num(row, "range_s"), range);
    EXPECT_EQ(num(row, "median_s"), median);
    if (range > 0 && median > 0) {
      const double si = x.amo / (2 * median * range);
      EXPECT_EQ(num(row, "si_median_range"), si);
      EXPECT_EQ(num(row, "si_sqrt"), std::sqrt(si));
    } else {
      EXPECT_EQ(t[row][column(t, "si_median_range")], "");
      EXPECT_EQ(t[row][column(t, "si_sqrt")], "");
    }
    EXPECT_EQ(t[row][column(t, "error")], "");
  }
}

// The report reads a file into the same series as the record reader, for
// small files and for files too large to take in one piece.
TEST(ReportValues, SeriesAsTheRecordReaderReadsIt) {
  const std::string worked = analysis::record_bytes(kWorkedSeries());
  const std::string padding(70000, ' ');
  const std::string contents[] = {
      worked,
      "",
      "812 790\n\x1a 5",
      "+812\r\n0790 abc 5",
      padding + worked,
      padding + "812\x1a" + worked,
      worked + padding + worked,
      padding + "12abc",
      std::string(200000, '7'),
  };
  TempFolder dir;
  for (size_t i = 0; i < std::size(contents); ++i) {
    const std::string path = dir / ("Vexa" + std::to_string(i) + ".dat");
    write_bytes(path, contents[i]);
    analysis::Series expected;
    analysis::Reader reader;
    ASSERT_TRUE(records::read_record(path, expected, reader).ok());
    const report::Row row = report::analyse_file({path, "", ""});
    EXPECT_EQ(row.error, "") << i;
    EXPECT_EQ(row.series.intervals_ms, expected.intervals_ms) << "contents " << i;
  }
}

// The worked example, digit for digit: the header, the column order, the
// shortest round-trip forms and the CR LF line ends. The time-domain
// figures are worked by hand: mean 79900 / 100; squared deviations
// 10 * 69^2 + 45 * 19^2 + 35 * 21^2 + 10 * 81^2 = 144900 over 99; the
// successive differences are 50, 40 and 60 and 96 zeros; bins of 7.8125 ms
// hold 10, 45, 35 and 10, so the index is 100 / 45; no step exceeds a
// fifth of the interval before it.
TEST(ReportValues, WorkedExampleRowText) {
  TempFolder dir;
  write_series(dir / "Vexa7.dat", series_of_runs({{10, 730}, {45, 780}, {35, 820}, {10, 880}}));
  const Report r = run_report({dir.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.csv,
            "path,amo,mo,dx,ivr,papr,vpr,in,sm,hr,n_classified,min_ms,max_ms,range_s,median_s,"
            "si_median_range,si_sqrt,error,first_interval,mean_nn_ms,sdnn_ms,rmssd_ms,sdsd_ms,pnn50,"
            "pnn20,hti,mean_hr_inst,artefacts,note,min_hr,max_hr,vlf_ms2,lf_ms2,hf_ms2,lf_hf,lf_nu,"
            "hf_nu,sd1_ms,sd2_ms,sampen,dfa_a1,artefacts_ectopic,artefacts_long_short,artefacts_missed,"
            "artefacts_extra\r\n" +
                (dir / "Vexa7.dat") +
                ",45,0.775,0.2,225,58.064516129032256,6.451612903225805,145.1612903225806,79900,"
                "75.09386733416771,100,730,880,0.15,0.78,192.30769230769232,13.867504905630728,,"
                "1,799,38.257500750001476,8.819171036881968,8.732257389098296,1,3,2.2222222222222223,"
                "75.26250061331918,0,"
                // 80 s of beats; boxes of 5 end where each run ends, so lines
                // fit them all and DFA has no exponent.
                "\"LF and VLF over 80 s, less than the 2 and 5 min they need; "
                "no dfa_a1: a straight line fits every box of some size exactly\","
                // 60000 / 880 and 60000 / 730; the rest agrees with NumPy and
                // SciPy to 1e-13.
                "68.18181818181819,82.1917808219178,329.4389601685664,36.198840594563336,"
                "12.361832221717098,2.9282747043734916,74.54353182361042,25.45646817638959,"
                "6.17463841489774,52.9369352103233,0.054951691795466176,,0,0,0,0\r\n");
}

// A series whose panel shows "-0.0" (0 divided by a negative dX) keeps its
// sign in the table too, and the hand-checked extremes of the other HRV
// columns come out as their definitions say.
TEST(ReportValues, EdgeSeriesByHand) {
  struct Expect {
    analysis::Series series;
    const char* amo;
    const char* ivr;
    const char* hr;
    const char* range;
    const char* median;
    const char* si;
  };
  const Expect expects[] = {
      {series_of_runs({{100, 1600}}), "0", "-0", "37.5", "0", "1.6", ""},
      {series_of_runs({{100, 0}}), "0", "-0", "", "0", "0", ""},
      {series_of_runs({{100, 820}}), "100", "2000", "73.17073170731707", "0", "0.82", ""},
      // Median 0 with a range: no stress index either.
      {series_of_runs({{50, -300}, {50, 300}}), "50", "1000", "", "0.6", "0", ""},
      {series_of_runs({{50, 800}, {50, 900}}), "50", "1000", "70.58823529411765", "0.1", "0.85",
       "294.11764705882354"},
  };
  for (const Expect& e : expects) {
    report::Row row;
    row.path = "p";
    row.measures = report::measure(e.series);
    std::string text;
    report::append_row(text, row);
    const Table t = parse_csv(text);
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].size(), report::columns().size());
    SCOPED_TRACE(text);
    EXPECT_EQ(t[0][1], e.amo);
    EXPECT_EQ(t[0][4], e.ivr);
    EXPECT_EQ(t[0][9], e.hr);
    EXPECT_EQ(t[0][13], e.range);
    EXPECT_EQ(t[0][14], e.median);
    EXPECT_EQ(t[0][15], e.si);
  }
}

}  // namespace
