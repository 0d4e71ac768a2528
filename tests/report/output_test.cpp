// Where the table goes: never over one of the inputs, whole or not at all,
// through links to their targets, and straight into pipes and devices,
// which stay what they are; a failed write says why.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sstream>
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
  EXPECT_EQ(book.err,
            "beatreport: cannot write pipe.xlsx: a workbook is written to a file only, not to a pipe or a "
            "device\n");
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
  const BinaryRun redirected = testing_support::run_program(
      "/bin/sh", {"-c", "exec \"$0\" g >full", binary()}, dir.path().string(), "");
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

// A disk of our own, a tmpfs of `size` mounted at `at` for as long as the
// object lives; `mounted` is false where the test may not mount.
struct SmallDisk {
  std::string at;
  bool mounted = false;
  SmallDisk(std::string folder, const char* size) : at(std::move(folder)) {
    fs::create_directories(at);
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
};

// A workbook or pictures on a full disk: one line that gives the system's
// reason, no line of the library's, no name of a temporary folder, and
// nothing left on the disk but what was there.
TEST(Output, AFullDiskGivesTheReasonForWorkbooksAndPictures) {
  TempFolder dir;
  const SmallDisk disk(dir / "disk", "16k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  for (int i = 1; i <= 400; ++i) write_series(dir / ("g/Vexa" + std::to_string(i) + ".dat"), kGood);
  const BinaryRun book = run_binary({"-o", "disk/class.xlsx", "g"}, dir);
  EXPECT_EQ(book.status, 1);
  EXPECT_EQ(book.err, "beatreport: cannot write the table to disk/class.xlsx: No space left on device\n");
  EXPECT_TRUE(fs::is_empty(disk.at));

  const BinaryRun pictures = run_binary({"-j1", "--png", "disk/pics", "g/Vexa1.dat", "g/Vexa2.dat",
                                         "g/Vexa3.dat", "g/Vexa4.dat", "g/Vexa5.dat"},
                                        dir);
  EXPECT_EQ(pictures.status, 1);
  EXPECT_NE(pictures.err, "");
  std::istringstream lines(pictures.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.ends_with(".png: No space left on device")) << line;
  }
}

// A workbook holds a fixed number of rows: a table with more is refused
// before its rows are made, with a message that names the limit.
TEST(Output, AWorkbookOfMoreRowsThanASheetHoldsIsRefusedAtOnce) {
  TempFolder dir;
  std::string text;
  for (int i = 0; i < 1048578; ++i) text += "800\n";  // 1,048,576 windows of 3, and the header
  write_bytes(dir / "long.rr", text);
  const BinaryRun r = run_binary({"--window=3", "--step=1", "-o", "t.xlsx", "long.rr"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "beatreport: cannot write t.xlsx: more than the 1048576 rows that a workbook's sheet holds, the header "
      "row included; write the table as CSV instead\n");
  EXPECT_EQ(testing_support::entries(dir.path().string()), std::set<std::string>{"long.rr"});
}

// Root replacing another user's table leaves it theirs, owner and group,
// for a CSV table and a workbook alike.
TEST(Output, AReplacedTableKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can write a table that another user owns";
  TempFolder dir;
  write_series(dir / "g/Vexa1.dat", kGood);
  for (const char* name : {"class.csv", "class.xlsx"}) {
    SCOPED_TRACE(name);
    write_bytes(dir / name, "old");
    ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((dir / name).c_str(), 0640), 0);
    const BinaryRun r = run_binary({"-o", name, "g"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(read_file(dir / name), "old");
  }
}

// A table file that could be written in place, in a folder that cannot
// take the temporary file the table is made in: the message says that it
// is the folder. Read-only for root on a read-only disk, and for another
// user by the folder's permissions.
TEST(Output, AFolderThatCannotTakeTheTemporaryFileIsNamed) {
  TempFolder dir;
  ::chmod(dir.path().c_str(), 0755);
  write_series(dir / "g/Vexa1.dat", kGood);
  const SmallDisk disk(dir / "disk", "64k");
  if (disk.mounted) {
    write_bytes(disk.at + "/t.csv", "old");
    ASSERT_EQ(::mount(nullptr, disk.at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const BinaryRun r = run_binary({"-o", "disk/t.csv", "g"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "beatreport: cannot write disk/t.csv: the folder disk is not writable (Read-only file "
              "system), and the table is made there before it replaces the file\n");
  }
  fs::create_directory(dir / "locked");
  write_bytes(dir / "locked/t.csv", "old");
  ASSERT_EQ(::chmod((dir / "locked/t.csv").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  Launch as_nobody;
  as_nobody.user = std::pair<uid_t, gid_t>{65534, 65534};
  const BinaryRun r = run_launched({"-o", "locked/t.csv", "g"}, dir, as_nobody);
  if (r.status == 126) GTEST_SKIP() << "the program cannot be run as the user nobody here";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "beatreport: cannot write locked/t.csv: the folder locked is not writable (Permission "
            "denied), and the table is made there before it replaces the file\n");
  EXPECT_EQ(read_file(dir / "locked/t.csv"), "old");
}

}  // namespace
