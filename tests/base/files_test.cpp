// The file layer: what may be opened to read, and a new file written whole
// beside its temporary without ever replacing one of its name.

#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <thread>

#include "base/names.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace {

using base::FileKind;
using Step = base::OpenFailure::Step;

// Binary, so that CR LF comes back as written. A file that cannot be opened gives an empty string,
// not an error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Files, OnlyARegularFileIsOpenedToRead) {
  const testing_support::TempFolder dir("files");
  // The stream is a temporary that closes at the end of the statement, so the 5 bytes are in the
  // file before the next line runs.
  std::ofstream(dir / "record") << "12 \r\n";
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  auto file = base::open_regular(dir / "record");
  ASSERT_TRUE(file.ok());
  std::string bytes;
  EXPECT_TRUE(base::read_up_to(file.value().fd.get(), bytes, 2).ok());
  EXPECT_EQ(bytes, "12");
  // The size of the file, not of what was read: "12", a blank, CR and LF make 5, though 2 bytes
  // were taken.
  EXPECT_EQ(file.value().size, 5);
  // A reader with no limit left reads nothing more.
  EXPECT_TRUE(base::read_up_to(file.value().fd.get(), bytes, 0).ok());
  EXPECT_EQ(bytes, "12");

  // What a refusal must tell: the step it happened at, the errno if a system call failed, and what
  // kind of entry was found. A wrong kind is no system error, so its code is 0.
  struct Case {
    const char* name;
    Step step;
    int code;
    FileKind kind;
  };
  // The FIFO has no writer: opening it must not wait for one.
  const Case cases[] = {{"missing", Step::open, ENOENT, FileKind::other},
                        {"folder", Step::kind, 0, FileKind::folder},
                        {"fifo", Step::kind, 0, FileKind::fifo}};
  for (const Case& c : cases) {
    const auto failed = base::open_regular(dir / c.name);
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error().step, c.step) << c.name;
    EXPECT_EQ(failed.error().code, c.code) << c.name;
    EXPECT_EQ(failed.error().kind, c.kind) << c.name;
  }
  const auto device = base::open_regular("/dev/null");
  ASSERT_FALSE(device.ok());
  // A device and a missing name both report the kind other; in the table above it is the step that
  // marks the missing one.
  EXPECT_EQ(device.error().kind, FileKind::other);
}

TEST(Files, AFileOpenedAsItIsReadsWholeEvenWhereReadsWouldWait) {
  const testing_support::TempFolder dir("files");
  std::ofstream(dir / "record") << "12 \r\n";
  auto blocking = base::open_regular(dir / "record");
  auto as_opened = base::open_regular(dir / "record", base::Reads::as_opened);
  ASSERT_TRUE(blocking.ok() && as_opened.ok());
  // By default the descriptor is handed out blocking, while as_opened leaves O_NONBLOCK set. Code
  // that takes the second must read in a way that copes with EAGAIN.
  EXPECT_EQ(::fcntl(blocking.value().fd.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(as_opened.value().fd.get(), F_GETFL) & O_NONBLOCK, 0);
  std::string bytes;
  EXPECT_TRUE(base::read_regular_up_to(as_opened.value().fd.get(), bytes, 100).ok());
  EXPECT_EQ(bytes, "12 \r\n");

  // A regular file never answers EAGAIN here, a pipe without its data
  // yet does: the read then waits for the rest, up to the limit.
  int ends[2];
  // Both ends start non-blocking, so once the first 3 bytes are taken the reader meets EAGAIN and
  // not a wait.
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const base::Fd from(ends[0]);
  base::Fd to(ends[1]);
  ASSERT_EQ(::write(to.get(), "12 ", 3), 3);
  // The rest comes 50 ms later, while the read below is under way. The thread then closes the
  // writing end by assigning an empty Fd, so a reader wanting more would meet the end of the data
  // and not hang.
  std::thread writer([&to] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    [[maybe_unused]] const ssize_t written = ::write(to.get(), "\r\n34", 4);
    to = base::Fd();
  });
  // Text already in the string must stay: the read appends. Its limit of 6 counts new bytes only,
  // "12 " and then CR, LF and 3, and the 4 stays in the pipe.
  std::string piped = "<";
  const base::Result<void> read = base::read_regular_up_to(from.get(), piped, 6);
  // Joined before the first check that follows, since destroying a thread that is still joinable
  // ends the program.
  writer.join();
  EXPECT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(piped, "<12 \r\n3");
  EXPECT_EQ(::fcntl(from.get(), F_GETFL) & O_NONBLOCK, 0) << "the pipe reads blocking now";
}

TEST(Files, ANewFileIsWrittenWholeAndNeverReplacesOne) {
  const testing_support::TempFolder dir("files");
  // The new file is named relative to this open folder, so the descriptor has to stay open through
  // both writes.
  const base::Fd folder = base::open_folder(dir.path().string());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(base::write_new_file(folder.get(), "Vexa1.dat", "1 \r\n").ok());
  EXPECT_EQ(contents(dir / "Vexa1.dat"), "1 \r\n");

  // Other content than the first time, so that the check of the file below can tell a refusal from
  // a silent replacement.
  const auto again = base::write_new_file(folder.get(), "Vexa1.dat", "2 \r\n");
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().name_taken);
  EXPECT_EQ(again.error().error.code, EEXIST);
  EXPECT_EQ(again.error().error.text, base::reason(EEXIST));
  EXPECT_EQ(contents(dir / "Vexa1.dat"), "1 \r\n");
  // Neither write left its temporary file behind.
  EXPECT_EQ(base::folder_names(dir.path().string()), std::vector<std::string>{"Vexa1.dat"});
}

TEST(Files, AFileIsReplacedWholeOrLeftAsItWas) {
  const testing_support::TempFolder dir("files");
  const std::string table = dir / "table.csv";
  std::ofstream(table) << "old";
  ASSERT_TRUE(base::replace_file(table, "new").ok());
  EXPECT_EQ(contents(table), "new");
  // The private folder beside it went with the rename.
  EXPECT_EQ(base::folder_names(dir.path().string()), std::vector<std::string>{"table.csv"});

  // A FIFO or a folder is never replaced by a plain file.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder");
  for (const char* name : {"fifo", "folder"}) {
    const auto refused = base::replace_file(dir / name, "new");
    ASSERT_FALSE(refused.ok()) << name;
    // The refusal is told in words of its own, because it rests on the kind of the entry and not
    // on a failed system call.
    EXPECT_EQ(refused.error().text, "not a regular file") << name;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));

  // A write that fails half way leaves the old file and nothing else.
  auto limit = std::make_unique<testing_support::FileSizeLimit>(4);
  ASSERT_TRUE(limit->set());
  const auto too_large = base::replace_file(table, "longer than four bytes");
  limit.reset();
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().code, EFBIG);
  EXPECT_EQ(contents(table), "new");
  // The FIFO and the folder are those made above; nothing of the failed write may stand beside
  // them.
  EXPECT_EQ(base::folder_names(dir.path().string()),
            (std::vector<std::string>{"fifo", "folder", "table.csv"}));
}

TEST(Files, LinksAreFollowedToTheNameTheyLeadTo) {
  const testing_support::TempFolder dir("files");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("sub/middle", dir / "first");
  std::filesystem::create_symlink("last.csv", dir / "sub/middle");
  // Two steps: first leads to sub/middle, and that link's last.csv is looked up in sub, giving
  // sub/last.csv. No such file exists, and following still succeeds, so the result can name a file
  // yet to be made.
  const auto followed = base::follow_links(dir / "first");
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.value(), dir / "sub/last.csv") << "a relative link is taken from its own folder";

  // A link to itself has no end to reach, so the following must give up with an error instead of
  // running on.
  std::filesystem::create_symlink("round", dir / "round");
  const auto loop = base::follow_links(dir / "round");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().code, ELOOP);
}

TEST(Files, AResultHoldsTheValueOrTheError) {
  base::Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  // A Result is made from a plain value or from an Error without a cast, which lets a function
  // return either one directly.
  const base::Result<int> bad = base::Error::from_errno(ENOSPC);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ENOSPC);
  EXPECT_EQ(bad.error().text, base::reason(ENOSPC));
  // An error that did not come from the system carries the code 0, so a caller can tell it from an
  // errno.
  EXPECT_EQ(base::Error::from_text("no free record number is left").code, 0);
}

}  // namespace
