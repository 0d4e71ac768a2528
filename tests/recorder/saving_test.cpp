// Record saving in real temporary folders: which number is chosen for
// which entries on the search path, that the record lands in the current
// folder byte for byte, that nothing existing is ever replaced, and what a
// write that fails leaves behind.

#include "recorder/saving.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <csignal>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/record_file.h"
#include "records/record_files.h"
#include "tests/support/small_mount.h"
#include "tests/support/temp_folder.h"

namespace {

using recorder::recovered_by;
using testing_support::entries;
using testing_support::read_file;
using testing_support::SmallMount;
using testing_support::TempFolder;
using testing_support::write_file;

// The record a save wrote, or the file it could not write.
std::string path_of(const recorder::SaveResult& r) { return r.ok() ? r.value().path : r.error().path; }
// Why a save failed; empty when it did not.
std::string error_of(const recorder::SaveResult& r) { return r.ok() ? "" : r.error().error.text; }

analysis::Series sample_series() {
  analysis::Series s;
  for (int k = 1; k <= analysis::kIntervals; ++k)
    s.intervals_ms[k - 1] = static_cast<int16_t>(600 + 7 * k - (k % 3) * 40);
  return s;
}

// Where the test puts things: the current folder and two other folders
// that PATH may name.
struct Tree {
  TempFolder root;
  std::string current = root / "current";
  std::string a = root / "a";
  std::string b = root / "b";
  Tree() {
    for (const auto& f : {current, a, b}) ::mkdir(f.c_str(), 0755);
  }
  // "{cur}", "{a}" and "{b}" in a PATH value stand for the folders.
  std::string expand(std::string text) const {
    for (const auto& [key, value] : {std::pair{"{cur}", current}, {"{a}", a}, {"{b}", b}}) {
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::strlen(key), value);
    }
    return text;
  }
};

struct Case {
  const char* name;
  std::function<void(const Tree&)> setup;
  std::optional<std::string> path;  // PATH, with the placeholders of Tree
  const char* expected;             // the name written into the current folder
};

class SavingTable : public testing::TestWithParam<Case> {};

TEST_P(SavingTable, TakesTheFirstFreeNumberAndWritesTheRecordThere) {
  const Case& c = GetParam();
  Tree tree;
  c.setup(tree);
  const auto before_current = entries(tree.current);
  const auto before_a = entries(tree.a);
  recorder::SearchPlaces places{tree.current, std::nullopt};
  if (c.path) places.path = tree.expand(*c.path);

  const analysis::Series series = sample_series();
  recorder::Saving saving;
  const recorder::SaveResult result = recorder::save_record(saving, series, places);

  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_EQ(path_of(result), tree.current + "/" + c.expected);
  EXPECT_EQ(saving.name, c.expected);
  EXPECT_EQ(analysis::record_name(saving.number), c.expected);
  EXPECT_EQ(read_file(path_of(result)), analysis::record_bytes(series));
  analysis::Series back;
  analysis::Reader reader;
  ASSERT_TRUE(records::read_record(path_of(result), back, reader).ok());
  EXPECT_EQ(back.intervals_ms, series.intervals_ms);

  // One new entry in the current folder, nothing anywhere else.
  auto after = entries(tree.current);
  after.erase(c.expected);
  EXPECT_EQ(after, before_current);
  EXPECT_EQ(entries(tree.a), before_a);
}

void files(const std::string& folder, std::initializer_list<const char*> names) {
  for (const char* n : names) write_file(folder + "/" + n, "1 \r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavingTable,
    testing::Values(Case{"no_records", [](const Tree&) {}, std::nullopt, "Vexa1.dat"},
                    Case{"gap_is_reused",
                         [](const Tree& t) {
                           files(t.current, {"Vexa1.dat", "Vexa2.dat", "Vexa4.dat"});
                         },
                         std::nullopt, "Vexa3.dat"},
                    Case{"folder_counts",
                         [](const Tree& t) { ::mkdir((t.current + "/Vexa1.dat").c_str(), 0755); },
                         std::nullopt, "Vexa2.dat"},
                    Case{"read_only_file_counts",
                         [](const Tree& t) {
                           files(t.current, {"Vexa1.dat"});
                           ::chmod((t.current + "/Vexa1.dat").c_str(), 0444);
                         },
                         std::nullopt, "Vexa2.dat"},
                    // The host has no hidden or system attribute; the closest is a
                    // file that nobody may open, and it counts all the same.
                    Case{"file_without_permissions_counts",
                         [](const Tree& t) {
                           files(t.current, {"Vexa1.dat"});
                           ::chmod((t.current + "/Vexa1.dat").c_str(), 0);
                         },
                         std::nullopt, "Vexa2.dat"},
                    Case{"dangling_link_counts",
                         [](const Tree& t) {
                           [[maybe_unused]] int r = ::symlink("nowhere", (t.current + "/Vexa1.dat").c_str());
                         },
                         std::nullopt, "Vexa2.dat"},
                    // A leading dot only hides a name from listings by convention; it is
                    // another name, so it takes no number.
                    Case{"dot_name_is_another_name", [](const Tree& t) { files(t.current, {".Vexa1.dat"}); },
                         std::nullopt, "Vexa1.dat"},
                    Case{"letter_case_is_ignored",
                         [](const Tree& t) {
                           files(t.current, {"VEXA1.DAT", "vExA2.dAt"});
                         },
                         std::nullopt, "Vexa3.dat"},
                    Case{"record_only_in_a_path_folder", [](const Tree& t) { files(t.a, {"Vexa1.dat"}); },
                         "{a}", "Vexa2.dat"},
                    Case{"every_path_folder_in_order",
                         [](const Tree& t) {
                           files(t.a, {"Vexa1.dat"});
                           files(t.b, {"VEXA2.DAT"});
                         },
                         "{a}:{b}", "Vexa3.dat"},
                    Case{"missing_and_non_folder_elements_hold_nothing",
                         [](const Tree& t) {
                           files(t.b, {"Vexa1.dat"});
                           write_file(t.a + "/plain", "");
                         },
                         "{a}/plain:/no/such/folder:{b}", "Vexa2.dat"},
                    Case{"relative_element_is_under_the_current_folder",
                         [](const Tree& t) {
                           ::mkdir((t.current + "/sub").c_str(), 0755);
                           files(t.current + "/sub", {"Vexa1.dat"});
                           files(t.a, {"Vexa2.dat"});
                         },
                         "sub:../a", "Vexa3.dat"},
                    Case{"empty_path_is_no_path", [](const Tree&) {}, "", "Vexa1.dat"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A later recording in the same folder takes the next free number.
TEST(Saving, SecondRecordingTakesTheNextNumber) {
  Tree tree;
  files(tree.current, {"Vexa1.dat", "Vexa2.dat", "Vexa4.dat"});
  const recorder::SearchPlaces places{tree.current, std::nullopt};
  const analysis::Series series = sample_series();
  recorder::Saving first;
  EXPECT_EQ(path_of(recorder::save_record(first, series, places)), tree.current + "/Vexa3.dat");
  recorder::Saving second;
  EXPECT_EQ(path_of(recorder::save_record(second, series, places)), tree.current + "/Vexa5.dat");
  EXPECT_EQ(read_file(tree.current + "/Vexa1.dat"), "1 \r\n");
}

// A name that appears between the lookup and the write is left alone and
// the next number is taken.
TEST(Saving, NameCreatedAfterTheLookupIsNeverReplaced) {
  Tree tree;
  const recorder::SearchPlaces places{tree.current, std::nullopt};
  std::vector<std::string> attempts;
  const auto intruder = [&](const std::string& path) {
    attempts.push_back(path);
    if (attempts.size() == 1) write_file(path, "someone else's\r\n");
  };
  recorder::Saving saving;
  const auto result = recorder::save_record(saving, sample_series(), places, intruder);
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_EQ(path_of(result), tree.current + "/Vexa2.dat");
  EXPECT_EQ(saving.number, 2);
  EXPECT_EQ(attempts, (std::vector<std::string>{tree.current + "/Vexa1.dat", tree.current + "/Vexa2.dat"}));
  EXPECT_EQ(read_file(tree.current + "/Vexa1.dat"), "someone else's\r\n");
}

// Records copied from the old machine keep its upper-case names, which the
// lookup cannot find by their exact name: it must list the folder. It
// lists each folder once per save, however many numbers are taken.
TEST(Saving, EachFolderIsReadOncePerSave) {
  Tree tree;
  constexpr int kTaken = 300;
  for (int n = 1; n <= kTaken; ++n) write_file(tree.current + "/VEXA" + std::to_string(n) + ".DAT", "1 \r\n");
  files(tree.a, {"Vexa301.dat"});
  std::vector<std::string> reads;
  recorder::Saving saving;
  const auto result = recorder::save_record(saving, sample_series(), {tree.current, tree.a}, {},
                                            [&](const std::string& folder) { reads.push_back(folder); });
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_EQ(path_of(result), tree.current + "/Vexa302.dat");
  EXPECT_EQ(reads, (std::vector<std::string>{tree.current, tree.a}));
}

// A program killed while it writes the record leaves no record behind: not
// a short one, which would read as a series of zeros and hold its number.
// The child is stopped by the file size limit, exactly when the record's
// bytes are half written.
TEST(Saving, KilledWhileWritingLeavesNoRecord) {
  Tree tree;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{200, 200};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    recorder::Saving saving;
    [[maybe_unused]] const auto killed =
        recorder::save_record(saving, sample_series(), {tree.current, std::nullopt});
    ::_exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the write was not stopped half way";
  EXPECT_EQ(WTERMSIG(wstatus), SIGXFSZ);
  for (const std::string& name : entries(tree.current)) {
    EXPECT_NE(name.rfind("Vexa", 0), 0u) << "a record was left: " << name;
  }
  // The number is still free, and the half-written file goes, said as such.
  recorder::Saving again;
  const recorder::SaveResult next =
      recorder::save_record(again, sample_series(), {tree.current, std::nullopt});
  EXPECT_EQ(path_of(next), tree.current + "/Vexa1.dat");
  ASSERT_EQ(recovered_by(next).size(), 1u);
  EXPECT_TRUE(recovered_by(next)[0].removed);
  EXPECT_TRUE(recorder::is_partial_name(recovered_by(next)[0].partial)) << recovered_by(next)[0].partial;
  EXPECT_EQ(entries(tree.current), (std::set<std::string>{"Vexa1.dat"}));
}

// What killed saves left in a folder, and what the next save there makes
// of it: a whole record becomes the next free record, anything less is
// removed, and what is not of saving's own naming, no regular file, or
// locked by a save at work stays as it is.
struct Leftover {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name and bytes, in the current folder
  std::set<std::string> locked;                            // of those, the ones a running save holds
  std::set<std::string> after;                             // the folder's names after the save
  // Each file dealt with, in name order, and the record it became ("" when removed).
  std::vector<std::pair<std::string, std::string>> recovered;
};

class SavingLeftovers : public testing::TestWithParam<Leftover> {};

const std::string kWhole = analysis::record_bytes(sample_series());

TEST_P(SavingLeftovers, WholeRecordsAreNamedAndTheRestRemoved) {
  const Leftover& c = GetParam();
  Tree tree;
  std::vector<int> locks;
  for (const auto& [name, bytes] : c.files) {
    const std::string path = tree.current + "/" + name;
    if (bytes == "->") {
      ASSERT_EQ(::symlink((tree.a + "/whole").c_str(), path.c_str()), 0);
      write_file(tree.a + "/whole", kWhole);
      continue;
    }
    write_file(path, bytes);
    if (c.locked.count(name) != 0) {
      // A lock of another open file, as another process would hold it.
      locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
    }
  }
  analysis::Series ours = sample_series();
  ours.intervals_ms[0] = 1234;
  recorder::Saving saving;
  const recorder::SaveResult result = recorder::save_record(saving, ours, {tree.current, std::nullopt});
  for (const int fd : locks) ::close(fd);
  ASSERT_TRUE(result.ok()) << error_of(result);

  EXPECT_EQ(entries(tree.current), c.after);
  std::vector<std::pair<std::string, std::string>> recovered;
  for (const recorder::Recovered& r : recovered_by(result)) {
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.removed, r.record.empty());
    recovered.emplace_back(r.partial, r.record.empty() ? "" : r.record.substr(tree.current.size() + 1));
    if (!r.record.empty()) {
      EXPECT_EQ(read_file(r.record), kWhole) << r.record;
    }
  }
  EXPECT_EQ(recovered, c.recovered);
  // The new record comes after those recovered.
  EXPECT_EQ(read_file(path_of(result)), analysis::record_bytes(ours));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavingLeftovers,
    testing::Values(
        Leftover{"whole_record_becomes_the_next_free_one",
                 {{".Vexa3.dat.4242-0.partial", kWhole}},
                 {},
                 {"Vexa1.dat", "Vexa2.dat"},
                 {{".Vexa3.dat.4242-0.partial", "Vexa1.dat"}}},
        Leftover{"numbers_in_use_are_skipped",
                 {{"VEXA1.DAT", "1 \r\n"}, {".Vexa2.dat.7-3.partial", kWhole}},
                 {},
                 {"VEXA1.DAT", "Vexa2.dat", "Vexa3.dat"},
                 {{".Vexa2.dat.7-3.partial", "Vexa2.dat"}}},
        Leftover{"half_written_and_empty_ones_are_removed",
                 {{".Vexa1.dat.10-0.partial", kWhole.substr(0, 150)}, {".Vexa1.dat.11-0.partial", ""}},
                 {},
                 {"Vexa1.dat"},
                 {{".Vexa1.dat.10-0.partial", ""}, {".Vexa1.dat.11-0.partial", ""}}},
        Leftover{"more_than_a_record_is_no_record",
                 {{".Vexa1.dat.10-0.partial", kWhole + "5 \r\n"}},
                 {},
                 {"Vexa1.dat"},
                 {{".Vexa1.dat.10-0.partial", ""}}},
        Leftover{"several_in_name_order",
                 {{".Vexa-3.dat.9-1.partial", kWhole}, {".Vexa1.dat.8-0.partial", kWhole}},
                 {},
                 {"Vexa1.dat", "Vexa2.dat", "Vexa3.dat"},
                 {{".Vexa-3.dat.9-1.partial", "Vexa1.dat"}, {".Vexa1.dat.8-0.partial", "Vexa2.dat"}}},
        Leftover{"one_that_a_running_save_holds_stays",
                 {{".Vexa1.dat.55-0.partial", kWhole.substr(0, 20)}, {".Vexa1.dat.56-0.partial", kWhole}},
                 {".Vexa1.dat.55-0.partial", ".Vexa1.dat.56-0.partial"},
                 {".Vexa1.dat.55-0.partial", ".Vexa1.dat.56-0.partial", "Vexa1.dat"},
                 {}},
        Leftover{"other_names_stay",
                 {{".Vexa1.dat.partial", kWhole},
                  {".vexa1.dat.1-0.partial", kWhole},
                  {".Vexa1.dat.1-0.partial~", kWhole},
                  {".Vexa1.dat.1-x.partial", kWhole},
                  {"Vexa1.dat.1-0.partial", kWhole}},
                 {},
                 {".Vexa1.dat.partial", ".vexa1.dat.1-0.partial", ".Vexa1.dat.1-0.partial~",
                  ".Vexa1.dat.1-x.partial", "Vexa1.dat.1-0.partial", "Vexa1.dat"},
                 {}},
        Leftover{"a_link_is_not_followed",
                 {{".Vexa1.dat.3-0.partial", "->"}},
                 {},
                 {".Vexa1.dat.3-0.partial", "Vexa1.dat"},
                 {}}),
    [](const testing::TestParamInfo<Leftover>& info) { return std::string(info.param.name); });

// A save at work holds the lock on its temporary file: a save into the
// same folder meanwhile leaves the file alone, and takes it only once its
// writer is gone. The writer here is stopped half way by the file size
// limit and then waits, as a slow save would.
TEST(Saving, TemporaryFileOfASaveAtWorkIsNeverTaken) {
  Tree tree;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static int signal_fd = -1;
    signal_fd = ready[1];
    struct sigaction wait_here {};
    wait_here.sa_handler = [](int) {
      [[maybe_unused]] const ssize_t n = ::write(signal_fd, "w", 1);
      for (;;) ::pause();
    };
    ::sigaction(SIGXFSZ, &wait_here, nullptr);
    const rlimit limit{200, 200};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    recorder::Saving saving;
    [[maybe_unused]] const auto killed =
        recorder::save_record(saving, sample_series(), {tree.current, std::nullopt});
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer did not stop half way";
  ::close(ready[0]);

  recorder::Saving meanwhile;
  const recorder::SaveResult during =
      recorder::save_record(meanwhile, sample_series(), {tree.current, std::nullopt});
  EXPECT_TRUE(recovered_by(during).empty());
  const std::set<std::string> names = entries(tree.current);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.count("Vexa1.dat"), 1u);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  recorder::Saving after;
  const recorder::SaveResult later =
      recorder::save_record(after, sample_series(), {tree.current, std::nullopt});
  ASSERT_EQ(recovered_by(later).size(), 1u);
  EXPECT_TRUE(recovered_by(later)[0].removed);
  EXPECT_EQ(entries(tree.current), (std::set<std::string>{"Vexa1.dat", "Vexa2.dat"}));
}

// A chain of folders whose full name is longer than the system takes in
// one path (4096 bytes), made and removed through descriptors.
class DeepFolder {
 public:
  static constexpr int kDepth = 24;
  explicit DeepFolder(const std::string& top) : top_(top) {
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path_ = top;
    for (int i = 0; i < kDepth && at >= 0; ++i) {
      ::mkdirat(at, kName.c_str(), 0755);
      const int next = ::openat(at, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      at = next;
      path_ += "/" + kName;
    }
    fd_ = at;
  }
  ~DeepFolder() {
    if (fd_ >= 0) ::close(fd_);
    const int top = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    remove_below(top, kName);
    ::close(top);
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool exists(const std::string& name) const {
    struct stat st {};
    return ::fstatat(fd_, name.c_str(), &st, 0) == 0;
  }

 private:
  static void remove_below(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      DIR* dir = ::fdopendir(fd);
      std::vector<std::string> names;
      while (const dirent* e = ::readdir(dir)) {
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
          names.emplace_back(e->d_name);
      }
      for (const std::string& n : names) {
        if (::unlinkat(fd, n.c_str(), 0) != 0) remove_below(fd, n);
      }
      ::closedir(dir);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  }
  inline static const std::string kName = std::string(200, 'd');
  std::string top_;
  std::string path_;
  int fd_ = -1;
};

// A current folder whose full name is too long for one path still takes
// the record, and so does a folder named by such a path: the saving goes
// from the folder's descriptor, not from its name.
TEST(Saving, FolderWithAVeryLongNameTakesTheRecord) {
  Tree tree;
  const DeepFolder deep(tree.current);
  ASSERT_GE(deep.fd(), 0);
  ASSERT_GT(deep.path().size(), 4096u);
  write_file(tree.a + "/Vexa1.dat", "1 \r\n");

  // Named by its path, with PATH beside it.
  recorder::Saving named;
  const recorder::SaveResult by_name =
      recorder::save_record(named, sample_series(), {deep.path(), tree.a, false, {}});
  ASSERT_TRUE(by_name.ok()) << error_of(by_name);
  EXPECT_EQ(path_of(by_name), deep.path() + "/Vexa2.dat");
  EXPECT_TRUE(deep.exists("Vexa2.dat"));

  // The process's own current folder.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::fchdir(deep.fd()), 0);
  recorder::SearchPlaces places = recorder::process_places();
  places.path = tree.a;
  recorder::Saving own;
  const recorder::SaveResult here = recorder::save_record(own, sample_series(), places);
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
  ASSERT_TRUE(here.ok()) << error_of(here);
  EXPECT_EQ(path_of(here).substr(path_of(here).size() - 10), "/Vexa3.dat");
  EXPECT_TRUE(deep.exists("Vexa3.dat"));
}

// Where a record goes that its folder could not take: the records folder
// under drive C:, unless that was the folder, then the user's data folder.
TEST(Saving, FallbackFolder) {
  EXPECT_EQ(recorder::records_folder("/home/u"), "/home/u/vexa/records");
  EXPECT_EQ(recorder::records_folder("/home/u/"), "/home/u/vexa/records");
  EXPECT_EQ(recorder::user_data_folder(nullptr, "/home/u"), "/home/u/.local/share/beatrec");
  EXPECT_EQ(recorder::user_data_folder("/data", "/home/u"), "/data/beatrec");
  EXPECT_EQ(recorder::user_data_folder("relative", "/home/u"), "/home/u/.local/share/beatrec");
  struct Row {
    const char* failed;
    const char* expected;
  };
  for (const Row& row :
       {Row{"/lab/desk", "/home/u/vexa/records"}, Row{"/home/u/vexa/records", "/data/beatrec"},
        Row{"/home/u/vexa/records/", "/data/beatrec"}, Row{"/home/u/vexa/./records", "/data/beatrec"}}) {
    EXPECT_EQ(recorder::fallback_folder(row.failed, "/home/u", "/data/beatrec"), row.expected) << row.failed;
  }
  // The same folder by another path (a link) is the same folder.
  Tree tree;
  ::mkdir((tree.root / "vexa").c_str(), 0755);
  ::mkdir((tree.root / "vexa/records").c_str(), 0755);
  ASSERT_EQ(::symlink((tree.root / "vexa/records").c_str(), (tree.root / "link").c_str()), 0);
  EXPECT_EQ(recorder::fallback_folder(tree.root / "link", tree.root.path(), "/data/beatrec"),
            "/data/beatrec");
}

// The fallback folder is made when it is missing, and its own first free
// number is taken.
TEST(Saving, SavedInTheFallbackFolder) {
  Tree tree;
  const std::string folder = tree.root / "vexa/records";
  const auto made = recorder::save_in_fallback(sample_series(), folder);
  ASSERT_TRUE(made.ok()) << error_of(made);
  EXPECT_EQ(path_of(made), folder + "/Vexa1.dat");
  EXPECT_EQ(path_of(recorder::save_in_fallback(sample_series(), folder)), folder + "/Vexa2.dat");
  EXPECT_EQ(read_file(folder + "/Vexa2.dat"), analysis::record_bytes(sample_series()));
  // A file where the folder should be: the reason says so.
  write_file(tree.root / "plain", "");
  const auto refused = recorder::save_in_fallback(sample_series(), tree.root / "plain/records");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(path_of(refused), tree.root / "plain/records");
  EXPECT_FALSE(error_of(refused).empty());
}

// The places of the lookup for a PATH value: ':' separates, an empty
// element is the root folder, a relative one is under the current folder.
TEST(Saving, SearchFoldersOfPath) {
  struct Row {
    std::optional<std::string> path;
    std::vector<std::string> folders;
  };
  const std::vector<Row> rows{
      {std::nullopt, {"/w"}},
      {"", {"/w"}},
      {"/bin", {"/w", "/bin"}},
      {"/bin:/usr/bin", {"/w", "/bin", "/usr/bin"}},
      {"/bin::/usr/bin", {"/w", "/bin", "/", "/usr/bin"}},
      {":/bin", {"/w", "/", "/bin"}},
      {"/bin:", {"/w", "/bin", "/"}},
      {":", {"/w", "/", "/"}},
      {"tools:./x:../y", {"/w", "/w/tools", "/w/./x", "/w/../y"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(recorder::search_folders({"/w", row.path}), row.folders) << (row.path ? *row.path : "(unset)");
  }
}

// An empty element really makes the root folder a place of the lookup.
TEST(Saving, EmptyPathElementSearchesTheRoot) {
  // Every root folder has entries; "tmp" (in any case) stands in for a record name.
  const recorder::SearchPlaces with_root{"/no/such/folder", "/no/such/other:"};
  EXPECT_TRUE(recorder::TakenNames(with_root).taken("TMP"));
  const recorder::SearchPlaces without_root{"/no/such/folder", "/no/such/other"};
  EXPECT_FALSE(recorder::TakenNames(without_root).taken("TMP"));
}

TEST(Saving, ReadOnlyFolderReportsThePathAndTheReason) {
  TempFolder root;
  const std::string folder = root / "ro";
  SmallMount mount(folder, SmallMount::read_only);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a read-only tmpfs here: " << mount.why();
  recorder::Saving saving;
  const auto result = recorder::save_record(saving, sample_series(), {folder, std::nullopt});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(path_of(result), folder + "/Vexa1.dat");
  EXPECT_EQ(error_of(result), std::strerror(EROFS));
  EXPECT_TRUE(entries(folder).empty());
}

// A whole record left hidden in a folder that has since become read-only
// can be neither named nor removed: that is said, and the number it could
// not take stays the one that the new record tries.
TEST(Saving, LeftoverInAReadOnlyFolderIsSaidAndKeepsNoNumber) {
  TempFolder root;
  const std::string folder = root / "ro";
  SmallMount mount(folder, SmallMount::writable);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << mount.why();
  write_file(folder + "/.Vexa1.dat.12-0.partial", kWhole);
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  recorder::Saving saving;
  const auto result = recorder::save_record(saving, sample_series(), {folder, std::nullopt});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(path_of(result), folder + "/Vexa1.dat");
  ASSERT_EQ(recovered_by(result).size(), 1u);
  EXPECT_EQ(recovered_by(result)[0].partial, ".Vexa1.dat.12-0.partial");
  EXPECT_EQ(recovered_by(result)[0].record, "");
  EXPECT_FALSE(recovered_by(result)[0].removed);
  EXPECT_EQ(recovered_by(result)[0].error, std::strerror(EROFS));
  EXPECT_EQ(entries(folder), (std::set<std::string>{".Vexa1.dat.12-0.partial"}));
}

TEST(Saving, FullDiskLeavesNoPartialFile) {
  TempFolder root;
  const std::string folder = root / "full";
  SmallMount mount(folder, SmallMount::writable);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << mount.why();
  ASSERT_TRUE(mount.fill());
  recorder::Saving saving;
  const auto result = recorder::save_record(saving, sample_series(), {folder, std::nullopt});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(path_of(result), folder + "/Vexa1.dat");
  EXPECT_EQ(error_of(result), std::strerror(ENOSPC));
  EXPECT_EQ(entries(folder), (std::set<std::string>{"filler"}));
}

}  // namespace
