// Where the table goes: never over one of the inputs, whole or not at all,
// through links to their targets, and straight into pipes and devices,
// which stay what they are; a failed write says why.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <thread>

#include "report_test_util.h"

namespace {

using namespace report_test;

const analysis::Series kGood = series_of_runs({{10, 730}, {45, 780}, {35, 820}, {10, 880}});

// The output named as one of the inputs, by its own name, through a link
// and as a second name of the same file: the run is refused and the input
// keeps its bytes.
TEST(Output, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  TempFolder dir;
  write_series(dir / "g/Vexa1.dat", kGood);
  write_series(dir / "g/Vexa2.dat", kGood);
  const std::string before = read_file(dir / "g/Vexa1.dat");
  fs::create_symlink(dir / "g/Vexa1.dat", dir.path() / "link.dat");
  fs::create_hard_link(dir / "g/Vexa1.dat", dir.path() / "second-name.dat");
  for (const std::string output : {"g/Vexa1.dat", "link.dat", "second-name.dat", "./g/../g/Vexa1.dat"}) {
    SCOPED_TRACE(output);
    const BinaryRun run = run_binary({"-o", output, "g"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is also an input (g/Vexa1.dat)"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(dir / "g/Vexa1.dat"), before);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dat"));
    EXPECT_EQ(fs::hard_link_count(dir.path() / "g/Vexa1.dat"), 2u);
  }
  // Nothing of the refused runs is left beside the records.
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(dir.path() / "g")) names.push_back(f.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Vexa1.dat", "Vexa2.dat"}));
}

// A link keeps being a link and its target gets the table, a dangling one
// included; a replaced table keeps the permissions of the one it replaces.
TEST(Output, LinksAreWrittenThroughAndPermissionsKept) {
  TempFolder dir;
  write_series(dir / "g/Vexa1.dat", kGood);
  write_bytes(dir / "old.csv", "old table");
  ASSERT_EQ(::chmod((dir / "old.csv").c_str(), 0640), 0);
  fs::create_symlink("old.csv", dir.path() / "link.csv");
  fs::create_symlink("new.csv", dir.path() / "dangling.csv");
  const BinaryRun plain = run_binary({"g"}, dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* output : {"link.csv", "dangling.csv"}) {
    const BinaryRun run = run_binary({"-o", output, "g"}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / output)) << output;
  }
  EXPECT_EQ(read_file(dir / "old.csv"), plain.out);
  EXPECT_EQ(read_file(dir / "new.csv"), plain.out);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "old.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A FIFO is written into, and stays a FIFO.
TEST(Output, APipeGetsTheTableAndStaysAPipe) {
  TempFolder dir;
  write_series(dir / "g/Vexa1.dat", kGood);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] { received = read_file(dir / "pipe"); });
  const BinaryRun run = run_binary({"-o", "pipe", "g"}, dir);
  reader.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run_binary({"g"}, dir).out, received);
  EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe"));
  // Standard output by name is the pipe the test reads.
  const BinaryRun named = run_binary({"-o", "/dev/stdout", "g"}, dir);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, received);
  // A workbook needs a whole file of its own.
  ASSERT_EQ(mkfifo((dir / "pipe.xlsx").c_str(), 0644), 0);
  const BinaryRun book = run_binary({"-o", "pipe.xlsx", "g"}, dir);
  EXPECT_EQ(book.status, 1);
  EXPECT_EQ(book.err, "beatreport: cannot write pipe.xlsx: a workbook is written to a file only, not to a pipe or a device\n");
  EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe.xlsx"));
}

// A device of our own that refuses every write, as /dev/full does: the
// message says why, whether the device is named by --output or is standard
// output, and the node is still the device afterwards.
TEST(Output, AFullDeviceNamesTheReasonAndStaysADevice) {
  TempFolder dir;
  write_series(dir / "g/Vexa1.dat", kGood);
  if (::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "mknod is not permitted here";
  }
  const BinaryRun run = run_binary({"-o", "full", "g"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "beatreport: cannot write the table to full: No space left on device\n");
  const BinaryRun redirected =
      testing_support::run_program("/bin/sh", {"-c", "exec \"$0\" g >full", binary()}, dir.path().string(), "");
  EXPECT_EQ(redirected.status, 1);
  EXPECT_EQ(redirected.err, "beatreport: cannot write the table: No space left on device\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 7));
}

// On a disk of our own that fills up half way through the table, the old
// table stays whole under its name, and nothing else is left there.
TEST(Output, AFullDiskLeavesTheOldTableInPlace) {
  TempFolder dir;
  const std::string disk = dir / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  for (int i = 1; i <= 400; ++i) write_series(dir / ("g/Vexa" + std::to_string(i) + ".dat"), kGood);
  write_bytes(disk + "/class.csv", "old table");
  const BinaryRun run = run_binary({"-o", "disk/class.csv", "g"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "beatreport: cannot write the table to disk/class.csv: No space left on device\n");
  EXPECT_EQ(read_file(disk + "/class.csv"), "old table");
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(disk)) names.push_back(f.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"class.csv"});
}

// What cannot take a table is refused before anything is read.
TEST(Output, FoldersAndUnwritablePlacesAreRefused) {
  TempFolder dir;
  write_series(dir / "g/Vexa1.dat", kGood);
  struct Case {
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"g", "beatreport: cannot write g: a folder, not a file\n"},
      {"no/such/t.csv", "beatreport: cannot write no/such/t.csv: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const BinaryRun run = run_binary({"-o", c.output, "g"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
  }
}

}  // namespace
