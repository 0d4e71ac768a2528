// The report under a memory limit: a series cut into millions of windows is
// written row by row in a memory that does not grow with the rows, with one
// thread or several; and a run that does run out of memory ends with one
// line and the failure status, leaving no temporary file and the old table
// as it was.

#include <cstdlib>

#include "report_test_util.h"

namespace {

using namespace report_test;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The real program in a memory of `megabytes`. A limit on the data memory
// would not hold the sanitizer's own reservations, so a build with it
// limits the memory in use instead, through the sanitizer's own option,
// and with little room for freed memory kept back to catch its reuse.
BinaryRun run_limited(const std::vector<std::string>& args, const TempFolder& dir, long megabytes) {
  Launch how;
  if (kSanitized) {
    const char* own = std::getenv("ASAN_OPTIONS");
    how.env = {{"ASAN_OPTIONS", std::string(own ? own : "") +
                                    ":quarantine_size_mb=8:soft_rss_limit_mb=" + std::to_string(megabytes)}};
  } else {
    how.data_megabytes = megabytes;
  }
  return run_launched(args, dir, how);
}

// The last line of a table, without its CR LF.
std::string last_row(const std::string& table) {
  const size_t end = table.size() - 2;
  return table.substr(table.rfind('\n', end - 1) + 1, end - table.rfind('\n', end - 1) - 1);
}

TEST(ReportMemory, RowsOfALongSeriesAreWrittenAsTheyAreMade) {
  TempFolder dir;
  // 149,998 windows of 3, which held in memory until the end need some
  // 130 MB, and 210 MB with the sanitizer.
  constexpr long kCount = 150000;
  write_bytes(dir / "long.rr", rr_series_text(kCount));
  for (const bool to_file : {false, true}) {
    const char* jobs = to_file ? "-j4" : "-j1";
    SCOPED_TRACE(std::string(jobs) + (to_file ? " to a file" : " to standard output"));
    std::vector<std::string> args = {"--window=3", "--step=1", jobs, "long.rr"};
    if (to_file) args.insert(args.end(), {"-o", "table.csv"});
    const BinaryRun r = run_limited(args, dir, kSanitized ? 130 : 64);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    const std::string table = to_file ? read_file(dir / "table.csv") : r.out;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), kCount - 2 + 1);
    EXPECT_TRUE(last_row(table).starts_with("long.rr,,,,,,,,,,,,,,,,,,149998,")) << last_row(table);
  }
}

TEST(ReportMemory, RunningOutOfMemoryIsOneLineAndLeavesNothingBehind) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer ends a program that runs out of memory itself";
  TempFolder dir;
  write_bytes(dir / "huge.rr", std::string(24 << 20, '8').replace(0, 4, "800\n"));
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    write_bytes(dir / "table.csv", "the old table\r\n");
    const BinaryRun r = run_limited({jobs, "huge.rr", "-o", "table.csv"}, dir, 16);
    EXPECT_EQ(r.status, report::kFailureStatus);
    EXPECT_EQ(
        r.err,
        "beatreport: stopped: out of memory; the table is not written, and table.csv stays as it was\n");
    EXPECT_EQ(read_file(dir / "table.csv"), "the old table\r\n");
    EXPECT_EQ(testing_support::entries(dir.path().string()), (std::set<std::string>{"huge.rr", "table.csv"}));
  }
}

}  // namespace
