// Failures of single records, the exit statuses, the quoting of the CSV,
// the command line, and runs of the real program.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <thread>

#include "report_test_util.h"

namespace {

using namespace report_test;

// Small trees of records are laid out in a temporary folder, the report is run on them, and the
// exit status, the messages on standard error and the table read back from the CSV are compared
// with what is expected. Row 0 of a table holds the column names, so the data begin at row 1 and a
// table of n records has n + 1 rows. The option parser and the CSV quoting are also called
// directly, and the Binary tests check the real program's output streams. This series, 10 + 45 +
// 35 + 10 = 100 intervals, serves wherever a test needs a readable record and its values do not
// matter.
const analysis::Series kGood = series_of_runs({{10, 730}, {45, 780}, {35, 820}, {10, 880}});

TEST(ReportErrors, FailedRecordsGetErrorRowsAndTheOthersAreStillWritten) {
  TempFolder dir;
  write_series(dir / "recs/Vexa1.dat", kGood);
  write_series(dir / "recs/Vexa3.dat", kGood);
  // A record name whose file is gone: a broken link.
  fs::create_symlink(dir / "gone.dat", dir.path() / "recs/Vexa2.dat");
  // A pipe exists but is neither a regular file nor a folder, so it needs a reason of its own.
  // Opening one to read normally blocks until a writer comes, so a report that tried it could hang
  // here.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);

  const Report r = run_report({dir / "recs", dir / "nothere", dir / "pipe"});
  EXPECT_EQ(r.status, report::kFailureStatus);
  // The rows come sorted by path, not in the order of the arguments: "recs" is given first, yet
  // its records stand last.
  const std::vector<std::string> expected_paths = {dir / "nothere", dir / "pipe", dir / "recs/Vexa1.dat",
                                                   dir / "recs/Vexa2.dat", dir / "recs/Vexa3.dat"};
  ASSERT_EQ(paths_of(r.table), expected_paths);
  const size_t error = column(r.table, "error");
  // Pins the layout as well: path is column 0 and error is column 17, which leaves columns 1 to 16
  // for the loop below.
  ASSERT_EQ(error, 17u);
  struct Expect {
    size_t row;
    std::string reason;  // empty for a good row
  };
  for (const Expect& e : std::vector<Expect>{{1, "No such file or directory"},
                                             {2, "not a record file or folder"},
                                             {3, ""},
                                             {4, "No such file or directory"},
                                             {5, ""}}) {
    const std::vector<std::string>& row = r.table[e.row];
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(row[error], e.reason);
    // A row is either measured or failed, never a mixture: a good row fills all 16 cells between
    // path and error, and an error row leaves them all empty.
    for (size_t c = 1; c < error; ++c) {
      if (e.reason.empty()) {
        EXPECT_NE(row[c], "") << r.table[0][c];
      } else {
        EXPECT_EQ(row[c], "") << r.table[0][c];
      }
    }
    const std::string message = "beatreport: " + row[0] + ": " + e.reason + "\n";
    // Compares two truths, so it works both ways: the message must be there for a failed row and
    // must be absent for a good one.
    EXPECT_EQ(r.err.find(message) != std::string::npos, !e.reason.empty()) << r.err;
  }
}

// Entries with record names that are no files get the same error row from
// the folder walk as when given directly, and the run fails either way.
TEST(ReportErrors, TheWalkReportsRecordNamedEntriesThatAreNoFilesAsGivenDirectly) {
  TempFolder dir;
  write_series(dir / "g/Vexa1.dat", kGood);
  ASSERT_EQ(mkfifo((dir / "g/Vexa2.dat").c_str(), 0644), 0);
  // A relative target is resolved from the folder of the link, so this one looks for g/gone, which
  // does not exist, and the next one leads back to itself.
  fs::create_symlink("gone", dir.path() / "g/Vexa3.dat");
  fs::create_symlink("Vexa4.dat", dir.path() / "g/Vexa4.dat");  // a loop
  // Making a device node usually needs privileges. Where it is refused the test goes on without
  // Vexa5.dat, and the table has 5 rows instead of 6: the header, the good record and three
  // errors.
  const bool device = ::mknod((dir / "g/Vexa5.dat").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Vexa2.dat", "not a record file or folder"},
      {"Vexa3.dat", "No such file or directory"},
      {"Vexa4.dat", "Too many levels of symbolic links"},
      {"Vexa5.dat", "not a record file or folder"},
  };
  for (bool recursive : {false, true}) {
    const Report walked = run_report(recursive ? std::vector<std::string>{"-r", dir / "g"}
                                               : std::vector<std::string>{dir / "g"});
    EXPECT_EQ(walked.status, report::kFailureStatus);
    const size_t error = column(walked.table, "error");
    ASSERT_EQ(walked.table.size(), device ? 6u : 5u);
    EXPECT_EQ(walked.table[1][error], "");
    // The bound follows the table's real size, so without the device i stops at 2 and the entry
    // for Vexa5.dat is not compared.
    for (size_t i = 0; i + 2 < walked.table.size(); ++i) {  // rows after the good one
      const auto& [name, reason] = expected[i];
      const std::vector<std::string>& row = walked.table[i + 2];
      EXPECT_EQ(row[0], dir / ("g/" + name));
      EXPECT_EQ(row[error], reason) << name;
      const Report direct = run_report({dir / ("g/" + name)});
      EXPECT_EQ(direct.status, report::kFailureStatus);
      ASSERT_EQ(direct.table.size(), 2u);
      // The whole row is compared, path and empty cells included, not just the reason.
      EXPECT_EQ(direct.table[1], row) << name;
    }
  }
}

TEST(ReportErrors, StatusZeroWhenAllIsReadAndOneWhenNothingIsFound) {
  TempFolder dir;
  write_series(dir / "recs/Vexa1.dat", kGood);
  // A file whose name is not that of a record is passed over in silence: beside a folder with
  // records it costs neither a row nor a message, but alone it leaves nothing to read.
  write_bytes(dir / "empty/notes.txt", "x");
  const Report good = run_report({dir / "recs", dir / "empty"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(good.table.size(), 2u);
  // Nothing to read is a failure, and no table is written.
  const Report none = run_report({dir / "empty"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no record files found"), std::string::npos) << none.err;
  EXPECT_EQ(none.csv, "");
}

TEST(ReportErrors, FaultyButReadableRecordsAreNoErrors) {
  // The reader's rules make a series of any file; only what cannot be
  // opened is an error.
  TempFolder dir;
  write_bytes(dir / "Vexa1.dat", "");
  write_bytes(dir / "Vexa2.dat", "abc");
  // The space after \x1a matters to the compiler too: without it the 5 would be taken as a further
  // digit of the hex escape.
  write_bytes(dir / "Vexa3.dat", "812 790\n\x1a 5");
  const Report r = run_report({dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.table.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(r.table[i][column(r.table, "error")], "");
  // The last value read fills the series up to 100 intervals, and the 5 behind byte 26 does not
  // enter the sum: 812 + 78210 = 79022.
  EXPECT_EQ(r.table[3][column(r.table, "sm")], "79022");  // 812 + 99 * 790
}

// A comma, a quote, a carriage return or a line feed brings the quotes, and a quote inside is
// doubled. Spaces at the ends and an empty field do not.
TEST(Csv, FieldsQuotedOnlyWhenTheyMustBe) {
  struct Field {
    std::string text;
    std::string written;
  };
  const Field fields[] = {
      {"plain/Vexa1.dat", "plain/Vexa1.dat"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"lf\nhere", "\"lf\nhere\""},
      {" spaced ", " spaced "},
  };
  for (const Field& f : fields) {
    // A fresh string for each field, because append_field adds to what is already there.
    std::string out;
    report::append_field(out, f.text);
    EXPECT_EQ(out, f.written);
  }
}

TEST(Csv, PathsWithCommasQuotesAndLineBreaksReadBack) {
  TempFolder dir;
  const std::vector<std::string> folders = {"a,b", "say \"x\"", "two\nlines", "both,\"q\""};
  for (const std::string& f : folders) write_series(dir / (f + "/Vexa1.dat"), kGood);
  std::vector<std::string> args;
  for (const std::string& f : folders) args.push_back(dir / f);
  const Report r = run_report(args);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.table.size(), folders.size() + 1);
  std::vector<std::string> expected;
  for (const std::string& f : folders) expected.push_back(dir / (f + "/Vexa1.dat"));
  // Sorted by the program's own comparison, so this test is about the paths surviving the round
  // trip and does not fix an order of its own.
  std::sort(expected.begin(), expected.end(), [](const std::string& x, const std::string& y) {
    return report::entry_less({x, "", ""}, {y, "", ""});
  });
  EXPECT_EQ(paths_of(r.table), expected);
  // Looks at the raw bytes as well, since a writer and a parser that shared the same mistake would
  // still agree. The doubled quotes belong to the CSV text, not to the folder's name.
  EXPECT_NE(r.csv.find("\"" + (dir / "both,\"\"q\"\"/Vexa1.dat") + "\","), std::string::npos) << r.csv;
}

// The refused lists cover a missing path, unknown options, a missing or empty value, a value given
// to a switch, and job counts outside 1 to 64.
TEST(Options, UsageErrorsAndAccepted) {
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{},
                                             {"-r"},
                                             {"--bogus", "x"},
                                             {"-x", "x"},
                                             {"x", "--output"},
                                             {"--output=", "x"},
                                             {"--png", "", "x"},
                                             {"--jobs", "0", "x"},
                                             {"--jobs=x", "x"},
                                             {"--jobs", "65", "x"},
                                             {"--recursive=yes", "x"}}) {
    const base::Result<report::Options> p = report::parse_options(bad);
    EXPECT_FALSE(p.ok()) << (bad.empty() ? "(none)" : bad[0]);
    // error() is asked for only when parsing failed. If a bad list were accepted, the empty text
    // would fail this check too.
    EXPECT_NE(p.ok() ? "" : p.error().text, "");
  }
  // Mixes values given apart and after "=". A lone "-" is a path, and "--" ends the options
  // without being kept, so "--b" after it is a path too.
  const base::Result<report::Options> p = report::parse_options(
      {"-r", "--output", "t.csv", "--png=pics", "--font-dir", "fonts", "-j", "3", "a", "-", "--", "--b"});
  ASSERT_TRUE(p.ok()) << (p.ok() ? "" : p.error().text);
  EXPECT_TRUE(p.value().recursive);
  EXPECT_EQ(p.value().output, "t.csv");
  EXPECT_EQ(p.value().png_dir, "pics");
  EXPECT_EQ(p.value().font_dir, "fonts");
  EXPECT_EQ(p.value().jobs, 3);
  EXPECT_EQ(p.value().paths, (std::vector<std::string>{"a", "-", "--b"}));
  const base::Result<report::Options> attached = report::parse_options({"-j2", "-ot.csv", "a"});
  ASSERT_TRUE(attached.ok()) << (attached.ok() ? "" : attached.error().text);
  EXPECT_EQ(attached.value().jobs, 2);
  EXPECT_EQ(attached.value().output, "t.csv");
  // Without --jobs the table alone is read on one thread, and pictures are
  // drawn on every processor, wherever --png stands.
  EXPECT_EQ(report::parse_options({"a"}).value().jobs, 1);
  // hardware_concurrency() may return 0 when the number is not known, hence the floor of 1. The
  // parser's default is also held to the limit of 64.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(report::parse_options({"a", "--png", "pics"}).value().jobs, std::min(processors, 64));
  // These two need no path, unlike the empty list and "-r" above.
  EXPECT_TRUE(report::parse_options({"--help"}).ok());
  EXPECT_TRUE(report::parse_options({"--version"}).ok());
}

TEST(ReportOrder, ManyWorkersWriteTheSameTableAsOne) {
  TempFolder dir;
  for (int i = 1; i <= 300; ++i) {
    std::vector<int16_t> values;
    // Values run from 600 to 1099, and the first interval differs from record to record (607 for i
    // = 1, 614 for i = 2), so results put in the wrong rows are likely to show.
    for (int k = 0; k < 100; ++k) values.push_back(static_cast<int16_t>(600 + (i * 7 + k * 13) % 500));
    write_series(dir / ("g" + std::to_string(i % 3) + "/Vexa" + std::to_string(i) + ".dat"),
                 series_of(values));
  }
  const Report one = run_report({"-j", "1", "-r", dir.path().string()});
  const Report many = run_report({"-j", "8", "-r", dir.path().string()});
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(one.table.size(), 301u);
  // The text is compared byte for byte, so neither the order of the rows nor a single digit may
  // depend on the number of threads.
  EXPECT_EQ(many.csv, one.csv);
}

// The exit status tells the kinds of failure apart: 2 for a wrong command line, 1 for a run that
// failed in part or could not write its output, 0 for success.
TEST(Binary, StatusesAndOutputFile) {
  TempFolder dir;
  write_series(dir / "recs/group1/Vexa2.dat", kGood);
  write_series(dir / "recs/group1/Vexa10.dat", series_of_runs({{100, 1600}}));

  const BinaryRun none = run_binary({}, dir);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no PATH"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");

  const BinaryRun bogus = run_binary({"--bogus", "recs"}, dir);
  EXPECT_EQ(bogus.status, 2);
  EXPECT_NE(bogus.err.find("--bogus"), std::string::npos) << bogus.err;

  const BinaryRun help = run_binary({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--recursive", "--output", "--png", "si_median_range", "si_sqrt", "median_s"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  const BinaryRun version = run_binary({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 can match only at the start, which makes this a test of the prefix.
  EXPECT_EQ(version.out.rfind("beatreport ", 0), 0u) << version.out;

  const BinaryRun good = run_binary({"-r", "recs"}, dir);
  EXPECT_EQ(good.status, 0) << good.err;
  // Numbers in names are ordered by value: Vexa2 comes before Vexa10, where a comparison by
  // characters would turn them round. The paths stay relative, as they were given.
  EXPECT_EQ(paths_of(parse_csv(good.out)),
            (std::vector<std::string>{"recs/group1/Vexa2.dat", "recs/group1/Vexa10.dat"}));

  // One bad input does not cost the table: it is still written to the file with an error row for
  // "nothere", while the status is 1 and standard output stays empty.
  const BinaryRun to_file = run_binary({"--recursive", "--output", "table.csv", "recs", "nothere"}, dir);
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, "beatreport: nothere: No such file or directory\n");
  const Table t = parse_csv(read_file(dir / "table.csv"));
  EXPECT_EQ(paths_of(t),
            (std::vector<std::string>{"nothere", "recs/group1/Vexa2.dat", "recs/group1/Vexa10.dat"}));
  const Table on_stdout = parse_csv(good.out);
  ASSERT_EQ(t.size(), 4u);
  // "nothere" takes row 1 here, so the two records stand one row lower than in the run without it.
  EXPECT_EQ(t[2], on_stdout[1]);
  EXPECT_EQ(t[3], on_stdout[2]);

  const BinaryRun unwritable = run_binary({"--output", "no/such/folder/t.csv", "recs"}, dir);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("no/such/folder/t.csv"), std::string::npos) << unwritable.err;
}

// A name that a terminal would not show as itself is escaped on standard
// error, in a bad option too; the table keeps its line break, which the
// CSV quotes, and escapes the byte that is no UTF-8.
TEST(Binary, NamesOnStandardErrorAreEscaped) {
  TempFolder dir;
  // No file of this name exists, so the same name has to pass through both the message and the
  // table's error row.
  const BinaryRun r = run_binary({"two\nlines\xff"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "beatreport: two\\nlines\\xFF: No such file or directory\n");
  EXPECT_EQ(paths_of(parse_csv(r.out)), (std::vector<std::string>{"two\nlines\\xFF"}));
  // The option holds a line feed and a terminal control sequence. Both must appear as plain text,
  // so that the message stays on one line and leaves the screen alone.
  const BinaryRun option = run_binary({"--bo\n\x1b[2Jgus"}, dir);
  EXPECT_EQ(option.status, 2);
  EXPECT_EQ(option.err, "beatreport: unknown option '--bo\\n\\x1B[2Jgus' (see 'beatreport --help')\n");
}

}  // namespace
