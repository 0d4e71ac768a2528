// What the report takes as input and how its text reaches the table:
// standard input that cannot be read or is the output file itself, the
// lines of an RR series that are headers or errors, the end-of-file byte,
// tables of the report's own, and the text of the CSV's cells.

#include "report_test_util.h"

namespace {

using namespace report_test;

TEST(ReportStdin, AReadErrorIsSaid) {
  TempFolder dir;
  struct Case {
    const char* what;
    Launch how;
    std::string reason;
  };
  Launch closed;
  closed.stdin_closed = true;
  Launch folder;
  folder.stdin_path = dir.path().string();
  for (const Case& c :
       {Case{"closed", closed, "Bad file descriptor"}, Case{"a folder", folder, "Is a directory"}}) {
    SCOPED_TRACE(c.what);
    const BinaryRun r = run_launched({"-"}, dir, c.how);
    EXPECT_EQ(r.status, report::kFailureStatus);
    EXPECT_EQ(r.err, "beatreport: -: " + c.reason + "\n");
    const Table t = parse_csv(r.out);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1][column(t, "error")], c.reason);
  }
}

TEST(ReportStdin, StandardInputThatIsTheOutputFileIsRefused) {
  TempFolder dir;
  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"Vexa1.dat", analysis::record_bytes(series_of(std::vector<int16_t>(100, 800)))},
      {"series.csv", rr_series_text(150)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / c.name, c.bytes);
    Launch how;
    how.stdin_path = dir / c.name;
    const BinaryRun r = run_launched({"-o", c.name, "-"}, dir, how);
    EXPECT_EQ(r.status, report::kFailureStatus);
    EXPECT_NE(r.err.find("the output " + c.name + " is also an input (-)"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / c.name), c.bytes);
    EXPECT_EQ(testing_support::entries(dir.path().string()).count(c.name), 1u);
    EXPECT_EQ(testing_support::entries(dir.path().string()).size(), 1u);
    fs::remove(dir / c.name);
  }
}

TEST(ReportOutput, DashIsStandardOutputAndAnExtensionAloneIsNoName) {
  TempFolder dir;
  write_bytes(dir / "s.rr", rr_series_text(100));
  const BinaryRun r = run_binary({"-o", "-", "s.rr"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(paths_of(parse_csv(r.out)), std::vector<std::string>{"s.rr"});
  EXPECT_EQ(testing_support::entries(dir.path().string()), std::set<std::string>{"s.rr"});
  EXPECT_EQ(report::parse_options({"--output=-", "x"}).value().output, "");
  for (const char* name : {".xlsx", "d/.XLSX", "./.Xlsx"}) {
    const base::Result<report::Options> p = report::parse_options({"-o", name, "x"});
    EXPECT_FALSE(p.ok()) << name;
    EXPECT_EQ(
        p.ok() ? "" : p.error().text,
        std::string("option '--output' takes a file name before the extension, not ") + name + " alone");
  }
  for (const char* name : {"a.xlsx", "d/x.XLSX", ".xlsx.csv", "xlsx"}) {
    EXPECT_TRUE(report::parse_options({"-o", name, "x"}).ok()) << name;
  }
}

TEST(RrText, HeadersNumbersMeantAndTheEndOfFileByte) {
  const std::string good = rr_series_text(100);
  struct Case {
    std::string text;
    std::string error;  // empty: read, with the series' first interval 700
  };
  const std::string cyrillic_cut = std::string(39, 'a') + "\xd0\x96" + "bc";  // Ж spans bytes 40 and 41
  const Case cases[] = {
      // Headers: a letter that is no part of a number.
      {"RR\n" + good, ""},
      {"rr_ms\n" + good, ""},
      {"\xd0\x98\xd0\xbd\xd1\x82\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb0\xd0\xbb\n" + good, ""},
      {"e\n" + good, ""},
      // A number was meant: the line is an error, as it would be further down.
      {"8OO\n" + good, "line 1: '8OO' is no number"},
      {"0x10\n" + good, "line 1: '0x10' is no number"},
      {"800 ms\n" + good, "line 1: '800 ms' is no number"},
      {"-5a\n" + good, "line 1: '-5a' is no number"},
      {".5x\n" + good, "line 1: '.5x' is no number"},
      {"NaN\n" + good, "line 1: 'NaN' is no number"},
      {"# exported\n\ninf\n" + good, "line 3: 'inf' is no number"},
      {"RR\n8OO\n" + good, "line 2: '8OO' is no number"},
      // Byte 26 ends the text, whatever follows it.
      {good + "\x1a", ""},
      {good + "\x1a\r\nnot a number\n", ""},
      {"RR\r\n" + good + "\x1a", ""},
      {"\x1a" + good, "no intervals"},
      // A line quoted in a message is cut before a character, never inside.
      {"RR\n" + cyrillic_cut + "\n", "line 2: '" + std::string(39, 'a') + "...' is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text.substr(0, 20) << "'");
    const std::vector<report::Row> rows = report::analyse_rr_text("s.rr", c.text, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(rows[0].series.intervals_ms[0], 700);
    }
  }
}

TEST(Csv, CellTextIsUtf8AndNeverAFormula) {
  struct Case {
    std::string text;
    std::string cell;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"x\")/Vexa1.dat", "'=HYPERLINK(\"x\")/Vexa1.dat"},
      {"+1+2", "'+1+2"},
      {"-2+3/Vexa1.dat", "'-2+3/Vexa1.dat"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-", "-"},  // standard input
      {"a=b/-c", "a=b/-c"},
      {"group1/\xd0\x96.dat", "group1/\xd0\x96.dat"},
      {"odd\xff/Vexa1.dat", "odd\\xFF/Vexa1.dat"},
      {"cut \xd0", "cut \\xD0"},
      {"\xc0\xaf over-long", "\\xC0\\xAF over-long"},
      {"=\xff", "'=\\xFF"},
      {"two\nlines", "two\nlines"},
  };
  for (const Case& c : cases) EXPECT_EQ(report::cell_text(c.text), c.cell) << c.text;
}

// A folder whose name would start a formula, with a name that is no UTF-8:
// the CSV's path cell is neutralised and escaped, and so is the note and
// the error that quotes such text.
TEST(Csv, PathsErrorsAndNotesInTheTable) {
  TempFolder dir;
  write_series(dir / "=1+1/Vexa1.dat", series_of(std::vector<int16_t>(100, 800)));
  write_bytes(dir / "bin.rr", "RR\n\x01\xff\xfe binary\n");
  const BinaryRun r = run_binary({"=1+1", "bin.rr"}, dir);
  EXPECT_EQ(r.status, report::kFailureStatus);
  const Table t = parse_csv(r.out);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1][0], "bin.rr");  // the order is that of the names as they are
  EXPECT_EQ(t[1][column(t, "error")], "line 2: '?\\xFF\\xFE binary' is no number");
  EXPECT_EQ(t[2][0], "'=1+1/Vexa1.dat");
}

TEST(ReportOwnTable, ATableOfTheReportIsLeftOutWithANote) {
  TempFolder dir;
  write_bytes(dir / "s/a.rr", rr_series_text(100));
  write_series(dir / "s/Vexa1.dat", series_of(std::vector<int16_t>(100, 790)));
  const std::vector<std::string> args = {"-r", "--rr", "-o", "s/class.csv", "s"};
  const BinaryRun first = run_binary(args, dir);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string table = read_file(dir / "s/class.csv");
  EXPECT_EQ(paths_of(parse_csv(table)), (std::vector<std::string>{"s/Vexa1.dat", "s/a.rr"}));
  const BinaryRun second = run_binary(args, dir);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "beatreport: s/class.csv: a table that beatreport wrote, not read as an input\n");
  EXPECT_EQ(read_file(dir / "s/class.csv"), table);
  // With a byte-order mark, and with columns that a later table may add.
  write_bytes(dir / "t/marked.csv", "\xEF\xBB\xBF" + table);
  write_bytes(dir / "t/wider.csv",
              "path,amo,mo,dx,ivr,papr,vpr,in,sm,hr,error\r\ns/Vexa1.dat,,,,,,,,,,gone\r\n");
  // A table given by a name that is read as a record, and one on standard
  // input, are no inputs either.
  write_bytes(dir / "copy.tab", table);
  // Nothing but tables: nothing to tabulate, and the output is not touched.
  write_bytes(dir / "out.csv", "old");
  Launch from_table;
  from_table.stdin_path = dir / "s/class.csv";
  const BinaryRun only = run_launched({"--rr", "-o", "out.csv", "t", "copy.tab", "-"}, dir, from_table);
  EXPECT_EQ(only.status, report::kFailureStatus);
  EXPECT_EQ(only.err,
            "beatreport: -: a table that beatreport wrote, not read as an input\n"
            "beatreport: copy.tab: a table that beatreport wrote, not read as an input\n"
            "beatreport: t/marked.csv: a table that beatreport wrote, not read as an input\n"
            "beatreport: t/wider.csv: a table that beatreport wrote, not read as an input\n"
            "beatreport: nothing to tabulate: every input is a table that beatreport wrote\n");
  EXPECT_EQ(read_file(dir / "out.csv"), "old");
  EXPECT_EQ(testing_support::entries(dir.path().string()),
            (std::set<std::string>{"copy.tab", "out.csv", "s", "t"}));
}

}  // namespace
