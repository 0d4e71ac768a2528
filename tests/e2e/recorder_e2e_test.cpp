// beatrec from the outside: the built program run headless in virtual time
// with a real RR series on the simulated sensor, driven the way a script
// drives it (three keys and ENTER, then the end of the input), in a
// folder of its own that already holds record 1. Then beatview shows the record it saved, on a screen
// that must equal the recorder's result screen below the title row.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pixels/png.h"
#include "recorder/pages.h"
#include "sensor/rr_file.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "tests/support/small_mount.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::Finished;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::SmallMount;
using testing_support::TempFolder;
using testing_support::write_file;

const std::string kBeatrec = BEAT_BINARY_DIR "/recorder/beatrec";
const std::string kBeatview = BEAT_BINARY_DIR "/analyser/beatview";
const std::string kSeries = BEAT_RR_DIR "/nsrdb-16265-seg171-normal.rr";

bool built(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

std::string joined(std::span<const std::string_view> pieces) {
  std::string all;
  for (auto p : pieces) all += p;
  return all;
}

// The values of a record file, checking its form on the way: each line the
// digits, one space, CR LF, and nothing after the last line.
std::vector<int> record_values(const std::string& bytes) {
  std::vector<int> values;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find(" \r\n", at);
    EXPECT_NE(end, std::string::npos) << "line without its ending at byte " << at;
    if (end == std::string::npos) break;
    const std::string digits = bytes.substr(at, end - at);
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    values.push_back(std::atoi(digits.c_str()));
    at = end + 3;
  }
  return values;
}

// The sensor's options are beatrec's own: its help has them, one line each,
// among the platform's; beatview's has none of them.
TEST(RecorderEndToEnd, HelpHasTheSensorOptionsThatBeatviewHasNot) {
  if (!built(kBeatrec) || !built(kBeatview)) GTEST_SKIP() << "the programs are not built";
  TempFolder work;
  const Finished rec = run_program(kBeatrec, {"--help"}, work.path(), "");
  const Finished view = run_program(kBeatview, {"--help"}, work.path(), "");
  ASSERT_EQ(rec.status, 0) << rec.err;
  ASSERT_EQ(view.status, 0) << view.err;
  for (const char* option : {"--sensor=", "--records[=DIR]", "--list-sensors "}) {
    EXPECT_NE(rec.out.find("\n  " + std::string(option)), std::string::npos) << option;
    EXPECT_EQ(view.out.find(option), std::string::npos) << option;
  }
  // Not even --clock speaks of a sensor to beatview.
  EXPECT_EQ(view.out.find("sensor"), std::string::npos) << view.out;
  EXPECT_LT(rec.out.find("\n  --font-dir="), rec.out.find("\n  --sensor="));
  EXPECT_LT(rec.out.find("\n  --records"), rec.out.find("\n  --clock="));
  std::istringstream lines(rec.out);
  int option_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) == 0) ++option_lines;
  }
  EXPECT_EQ(option_lines, 11);
}

TEST(RecorderEndToEnd, ScriptedRunSavesTheRecordThatBeatviewShows) {
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  TempFolder work;
  write_file(work / "vexa1.DAT", "mine");
  const std::string screenshot = work / "recorder.png";
  const Finished rec = run_program(kBeatrec,
                                   {"--display=headless", "--clock=virtual", "--sensor=sim:" + kSeries,
                                    "--font-dir=/usr/share/consolefonts", "--screenshot=" + screenshot},
                                   work.path(), "abc\n");
  ASSERT_EQ(rec.status, 0) << rec.err;
  EXPECT_NE(rec.err.find("beatrec: pulse sensor: simulated sensor playing " + kSeries), std::string::npos)
      << rec.err;
  // Where the record went, as the last line of standard output.
  const std::string saved_line = "beatrec: record saved: " + (work / "Vexa2.dat") + "\n";
  ASSERT_GE(rec.out.size(), saved_line.size());
  EXPECT_EQ(rec.out.substr(rec.out.size() - saved_line.size()), saved_line);

  // The pages and the prompt, as UTF-8, before anything else; then the
  // recording screen's text.
  const std::string opening =
      joined(recorder::page1()) + joined(recorder::page2()) + std::string(recorder::kPrompt);
  EXPECT_EQ(rec.out.substr(0, opening.size()), opening);
  EXPECT_NE(rec.out.find("Please  wait ...", opening.size()), std::string::npos);

  // The record: beats 5 to 104 of the played series, each within the few
  // milliseconds that counting whole clock periods of 0.977 ms can cost.
  const std::vector<uint16_t> played = sensor::read_rr_file(kSeries);
  const std::string bytes = read_file(work / "Vexa2.dat");
  const std::vector<int> values = record_values(bytes);
  ASSERT_EQ(values.size(), 100u);
  for (size_t k = 0; k < values.size(); ++k) {
    EXPECT_NEAR(values[k], played[k + 4], 3) << "interval " << k + 1;
  }

  // The record someone left in the folder, in other letters, is kept.
  EXPECT_EQ(read_file(work / "vexa1.DAT"), "mine");

  if (!built(kBeatview)) GTEST_SKIP() << kBeatview << " is not built; the record was not viewed";
  TempFolder drive_c;
  std::filesystem::create_directories(drive_c / "vexa/group");
  write_file(drive_c / "vexa/group/Vexa1.dat", bytes);
  const std::string view_shot = work / "analyser.png";
  const Finished view = run_program(
      kBeatview, {"--display=headless", "--drive-c=" + drive_c.path().string(), "--screenshot=" + view_shot},
      work.path(), "group\n1\n");
  ASSERT_EQ(view.status, 0) << view.err;

  // The same result screen, apart from the title row.
  const platform::Image a = platform::read_png(screenshot);
  const platform::Image b = platform::read_png(view_shot);
  ASSERT_EQ(a.canvas.width(), b.canvas.width());
  ASSERT_EQ(a.canvas.height(), b.canvas.height());
  EXPECT_EQ(a.palette, b.palette);
  const testing_support::PixelDiff below = testing_support::differing_pixels(b.canvas, a.canvas, 16);
  EXPECT_EQ(below.count, 0) << "first difference at " << below.first_x << ", " << below.first_y;
  // The title rows differ, or the comparison above would prove little.
  const bool title_differs = testing_support::differing_pixels(b.canvas, a.canvas, 0, 16).count > 0;
  EXPECT_TRUE(title_differs);
}

// A start from the menu has no current folder worth writing into: with
// --records the record goes to vexa/records under drive C:, made on first
// use, where beatview finds it as folder "records"; --records=DIR names
// the folder instead. The current folder is left alone either way.
TEST(RecorderEndToEnd, RecordsFolderIsWhereBeatviewLooks) {
  if (!built(kBeatrec) || !built(kBeatview)) GTEST_SKIP() << "the programs are not built";
  TempFolder work, drive_c, lab;
  write_file(lab / "VEXA1.DAT", "mine");
  const std::vector<std::string> common{"--display=headless", "--clock=virtual", "--sensor=sim:" + kSeries,
                                        "--drive-c=" + drive_c.path().string()};
  struct Case {
    std::string option;
    std::filesystem::path saved;
  };
  const Case cases[] = {
      {"--records", drive_c / "vexa/records/Vexa1.dat"},
      {"--records", drive_c / "vexa/records/Vexa2.dat"},  // the folder exists now
      {"--records=" + lab.path().string(), lab / "Vexa2.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    std::vector<std::string> args = common;
    args.push_back(c.option);
    const Finished rec = run_program(kBeatrec, args, work.path(), "abc\n");
    ASSERT_EQ(rec.status, 0) << rec.err;
    EXPECT_EQ(record_values(read_file(c.saved)).size(), 100u);
  }
  // A folder named that is not there is refused before anything starts.
  std::vector<std::string> args = common;
  args.push_back("--records=" + (lab / "missing"));
  const Finished refused = run_program(kBeatrec, args, work.path(), "abc\n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "beatrec: --records: the folder '" + (lab / "missing") + "' does not exist\n");
  EXPECT_EQ(refused.out, "");

  EXPECT_TRUE(testing_support::entries(work.path()).empty());
  EXPECT_EQ(read_file(lab / "VEXA1.DAT"), "mine");

  const Finished view = run_program(kBeatview, {"--display=headless", "--drive-c=" + drive_c.path().string()},
                                    work.path(), "records\n2\n");
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_NE(view.out.find("АМо:"), std::string::npos) << view.out;
}

// What is said of the records folder: a folder that is missing or is no
// folder, named in full however it was typed, and every saved path in
// full, with a backslash in a name told apart from a line break.
TEST(RecorderEndToEnd, RecordsFolderIsNamedInFullAndAsItIs) {
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  TempFolder work, lab;
  write_file(work / "plain", "");
  ::mkdir((lab / "back\\slash").c_str(), 0755);
  ::mkdir((lab / "new\nline").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    testing_support::Environment env;
    int status;
    std::string err;  // all of standard error after the sensor's line; empty: not checked
    std::string out;  // the end of standard output
  };
  const std::string w = work.path().string();
  const Case cases[] = {
      {{"--records=missing"},
       {},
       2,
       "beatrec: --records: the folder '" + w + "/missing' does not exist\n",
       ""},
      {{"--records=plain"}, {}, 2, "beatrec: --records: '" + w + "/plain' is not a folder\n", ""},
      {{"--records=."}, {}, 0, "", "beatrec: record saved: " + w + "/Vexa1.dat\n"},
      {{"--records"}, {{"HOME", "."}}, 0, "", "beatrec: record saved: " + w + "/vexa/records/Vexa1.dat\n"},
      {{"--records=" + (lab / "back\\slash")},
       {},
       0,
       "",
       "beatrec: record saved: " + lab.path().string() + "/back\\\\slash/Vexa1.dat\n"},
      {{"--records=" + (lab / "new\nline")},
       {},
       0,
       "",
       "beatrec: record saved: " + lab.path().string() + "/new\\nline/Vexa1.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"--display=headless", "--clock=virtual", "--sensor=sim:" + kSeries};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Finished rec = run_program(kBeatrec, args, work.path(), "abc\n", c.env);
    EXPECT_EQ(rec.status, c.status) << rec.err;
    if (!c.err.empty()) {
      EXPECT_EQ(rec.err, c.err);
    }
    ASSERT_GE(rec.out.size(), c.out.size());
    EXPECT_EQ(rec.out.substr(rec.out.size() - c.out.size()), c.out);
  }
}

// A records folder that cannot be made says why, not that it is missing.
TEST(RecorderEndToEnd, RecordsFolderThatCannotBeMadeSaysWhy) {
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  TempFolder work, data;
  const std::string drive_c = work / "drive_c";
  const SmallMount mount(drive_c, SmallMount::read_only);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a read-only tmpfs here: " << mount.why();
  const Finished rec = run_program(kBeatrec,
                                   {"--display=headless", "--clock=virtual", "--sensor=sim:" + kSeries,
                                    "--drive-c=" + drive_c, "--records"},
                                   work.path(), "abc\n", {{"XDG_DATA_HOME", data.path().string()}});
  EXPECT_EQ(rec.status, 4) << rec.err;
  EXPECT_NE(rec.err.find("beatrec: cannot save the record " + drive_c + "/vexa/records/Vexa1.dat: " +
                         std::strerror(EROFS) + "; saved it instead as " + (data / "beatrec/Vexa1.dat")),
            std::string::npos)
      << rec.err;
}

// Every usage error is one line that starts with the program's name.
TEST(RecorderEndToEnd, UsageErrorsAreOneLine) {
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  TempFolder work;
  const std::string kinds =
      "(expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "beatrec: unknown option '--bogus' (see 'beatrec --help')\n"},
      {{"extra"}, "beatrec: unexpected argument 'extra' (see 'beatrec --help')\n"},
      {{"--sensor="}, "beatrec: invalid value '' for --sensor " + kinds + " (see 'beatrec --help')\n"},
      {{"--sensor=foo"}, "beatrec: invalid value 'foo' for --sensor " + kinds + " (see 'beatrec --help')\n"},
      {{"--records="}, "beatrec: option '--records' needs a non-empty value (see 'beatrec --help')\n"},
      {{"--list-sensors", "--sensor=ble"}, "beatrec: --list-sensors takes no other options\n"},
  };
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(args[0]);
    const Finished rec = run_program(kBeatrec, args, work.path(), "");
    EXPECT_EQ(rec.status, 2);
    EXPECT_EQ(rec.err, err);
    EXPECT_EQ(rec.out, "");
  }
}

// A run that ends on the readiness screen leaves nothing behind and ends
// with status 0; so does an input that ends on a page, or on the readiness
// screen itself.
TEST(RecorderEndToEnd, EarlyEndsLeaveNoFile) {
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  for (const std::string& input :
       {std::string("abc\x1b"), std::string("abcx"), std::string("a"), std::string("abc")}) {
    TempFolder work;
    const Finished rec = run_program(
        kBeatrec, {"--display=headless", "--clock=virtual", "--sensor=sim:" + kSeries}, work.path(), input);
    EXPECT_EQ(rec.status, 0) << rec.err;
    EXPECT_TRUE(testing_support::entries(work.path()).empty()) << "input " << input.size() << " keys";
  }
}

// With no --sensor on a machine without a parallel port, the simulated
// sensor is taken, and standard error says so and how to insist.
TEST(RecorderEndToEnd, DefaultSimulatedSensorIsAnnounced) {
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  if (std::filesystem::exists("/dev/parport0")) GTEST_SKIP() << "this machine has a parallel port";
  TempFolder work;
  const Finished rec = run_program(kBeatrec, {"--display=headless"}, work.path(), "a");
  EXPECT_EQ(rec.status, 0) << rec.err;
  EXPECT_NE(rec.err.find("beatrec: no parallel port (/dev/parport0 does not exist): the pulse comes from the "
                         "simulated sensor"),
            std::string::npos)
      << rec.err;
  EXPECT_NE(rec.err.find("--sensor=parport"), std::string::npos) << rec.err;
}

// Where a folder that cannot take the record comes from.
enum class Trouble { read_only, full, no_permission };

// Makes `folder` unable to take a record; empty, or why it cannot be done here.
std::string spoil(const std::string& folder, Trouble trouble,
                  std::vector<std::unique_ptr<SmallMount>>& mounts) {
  if (trouble == Trouble::no_permission) {
    ::mkdir(folder.c_str(), 0555);
    ::chmod(folder.c_str(), 0555);
    return "";
  }
  const SmallMount& mount = *mounts.emplace_back(std::make_unique<SmallMount>(
      folder, trouble == Trouble::read_only ? SmallMount::read_only : SmallMount::writable));
  if (!mount.mounted()) return "cannot mount a tmpfs here: " + mount.why();
  if (trouble == Trouble::full) mount.fill();
  return "";
}

// Where standard output goes in a rescue.
enum class Output { file, full, closed_pipe };

struct Rescue {
  const char* name;
  Trouble trouble;      // what is wrong with the current folder
  bool fallback_fails;  // whether drive C: has the same trouble
  const char* reason;   // the reason of the first failure
  Output output = Output::file;
};

class RecorderRescue : public testing::TestWithParam<Rescue> {};

// Why the user nobody cannot reach `folder`: the first folder on its way
// that others may not enter; empty when nothing is in the way.
std::string barred_for_others(const std::filesystem::path& folder) {
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) return p.string();
    if (p == p.parent_path()) break;
  }
  return "";
}

// The values of the record file in `text` between the two lines that
// stand around it on standard output.
std::vector<int> between_the_marks(const std::string& text) {
  const std::string begins = "\nbeatrec: the record file follows, 100 lines\n";
  const std::string ends = "beatrec: the record file ends\n";
  const size_t from = text.find(begins);
  if (from == std::string::npos) return {};
  const size_t start = from + begins.size();
  const size_t to = text.find(ends, start);
  if (to == std::string::npos) return {};
  return record_values(text.substr(start, to - start));
}

// A current folder that cannot take the record: the record goes to the
// records folder under drive C:, or, when that fails too, its intervals go
// to standard output between two lines of their own (status 4), or when
// standard output fails as well, to standard error (status 5). Every path
// and reason is said. A folder without write permission only stops a user
// who is not root: as root the run is made as the user nobody, with the
// program and the series copied into the test's own folder, which nobody
// can reach wherever the build lies.
TEST_P(RecorderRescue, RecordIsNeverLost) {
  const Rescue& c = GetParam();
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  TempFolder root;
  ::chmod(root.path().c_str(), 0755);  // for the user nobody
  std::vector<std::unique_ptr<SmallMount>> mounts;
  const std::string work = root / "work";
  const std::string drive_c = root / "drive_c";
  if (const std::string why = spoil(work, c.trouble, mounts); !why.empty()) GTEST_SKIP() << why;
  if (c.fallback_fails) {
    if (const std::string why = spoil(drive_c, c.trouble, mounts); !why.empty()) GTEST_SKIP() << why;
  } else {
    ::mkdir(drive_c.c_str(), 0777);
    ::chmod(drive_c.c_str(), 0777);
  }

  const bool as_nobody = c.trouble == Trouble::no_permission && ::geteuid() == 0;
  std::string program = kBeatrec;
  std::string series = kSeries;
  if (as_nobody) {
    if (const std::string barred = barred_for_others(root.path()); !barred.empty()) {
      GTEST_SKIP() << "the user nobody cannot enter " << barred << ", which holds the test's folder";
    }
    program = root / "beatrec";
    series = root / "series.rr";
    std::filesystem::copy_file(kBeatrec, program);
    std::filesystem::copy_file(kSeries, series);
    ::chmod(program.c_str(), 0755);
    ::chmod(series.c_str(), 0644);
  }
  std::vector<std::string> args{"--display=headless", "--clock=virtual", "--sensor=sim:" + series,
                                "--drive-c=" + drive_c};
  if (as_nobody) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
    if (!built(program)) GTEST_SKIP() << "no setpriv to run as the user nobody";
  }
  int out_fd = -1;
  if (c.output == Output::full) out_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (c.output == Output::closed_pipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    out_fd = ends[1];
  }
  if (c.output != Output::file) {
    ASSERT_GE(out_fd, 0) << std::strerror(errno);
  }
  const Finished rec = run_program(program, args, work, "abc\n", {}, out_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (rec.status == 126 || rec.status == 127) GTEST_SKIP() << "the program cannot be run here: " << rec.err;

  const std::string first = work + "/Vexa1.dat";
  EXPECT_NE(rec.err.find("beatrec: cannot save the record " + first + ": " + c.reason), std::string::npos)
      << rec.err;
  for (const std::string& name : testing_support::entries(work)) EXPECT_NE(name.rfind("Vexa", 0), 0u) << name;

  const std::string fallback = drive_c + "/vexa/records/Vexa1.dat";
  if (!c.fallback_fails) {
    EXPECT_EQ(rec.status, 4) << rec.err;
    EXPECT_NE(rec.err.find("; saved it instead as " + fallback), std::string::npos) << rec.err;
    EXPECT_NE(rec.out.find("beatrec: record saved: " + fallback + "\n"), std::string::npos) << rec.out;
    EXPECT_EQ(record_values(read_file(fallback)).size(), 100u);
    EXPECT_NE(rec.out.find("Запись сохранена в запасную папку:"), std::string::npos);
    return;
  }
  EXPECT_FALSE(std::filesystem::exists(fallback));
  EXPECT_NE(
      rec.err.find("beatrec: cannot save it in the fallback folder either, as " + drive_c + "/vexa/records"),
      std::string::npos)
      << rec.err;
  const std::vector<uint16_t> played = sensor::read_rr_file(kSeries);
  std::vector<int> values;
  if (c.output == Output::file) {
    // Nowhere on disk: the intervals, byte for byte as the record file
    // would have held them, on standard output between their two lines.
    EXPECT_EQ(rec.status, 4) << rec.err;
    EXPECT_NE(rec.err.find("the 100 intervals are on standard output in the record file's format"),
              std::string::npos)
        << rec.err;
    values = between_the_marks(rec.out);
    EXPECT_NE(rec.out.find("Интервалы записи выведены на стандартный вывод:"), std::string::npos);
  } else {
    // Not even there: the values on standard error, in one line.
    EXPECT_EQ(rec.status, 5) << rec.err;
    EXPECT_EQ(rec.err.find("on standard output"), std::string::npos) << rec.err;
    const std::string lead =
        "beatrec: standard output failed too, so the record is not kept anywhere; its 100 "
        "intervals in ms, for a file named VexaN.dat with one value, a space and CR LF per line:";
    const size_t at = rec.err.find(lead);
    ASSERT_NE(at, std::string::npos) << rec.err;
    std::istringstream line(rec.err.substr(at + lead.size(), rec.err.find('\n', at) - at - lead.size()));
    for (int v; line >> v;) values.push_back(v);
  }
  ASSERT_EQ(values.size(), 100u) << rec.out;
  for (size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(values[k], played[k + 4], 3) << "interval " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderRescue,
    testing::Values(Rescue{"read_only", Trouble::read_only, false, "Read-only file system"},
                    Rescue{"read_only_and_fallback_too", Trouble::read_only, true, "Read-only file system"},
                    Rescue{"full", Trouble::full, false, "No space left on device"},
                    Rescue{"full_and_fallback_too", Trouble::full, true, "No space left on device"},
                    Rescue{"full_and_fallback_and_stdout_too", Trouble::full, true, "No space left on device",
                           Output::full},
                    Rescue{"read_only_and_fallback_and_stdout_gone", Trouble::read_only, true,
                           "Read-only file system", Output::closed_pipe},
                    Rescue{"no_permission", Trouble::no_permission, false, "Permission denied"},
                    Rescue{"no_permission_and_fallback_too", Trouble::no_permission, true,
                           "Permission denied"},
                    Rescue{"no_permission_and_fallback_and_stdout_too", Trouble::no_permission, true,
                           "Permission denied", Output::full}),
    [](const testing::TestParamInfo<Rescue>& info) { return std::string(info.param.name); });

// A sensor file that the recording could not time is refused before the
// run starts, with a clear line and status 2: a device that never ends,
// and intervals too short for the reference clock, named by their line.
// The shortest that can be timed still records as itself.
TEST(RecorderEndToEnd, SensorFilesThatCannotBeTimedAreRefused) {
  if (!built(kBeatrec)) GTEST_SKIP() << kBeatrec << " is not built";
  TempFolder work;
  const auto record = [&](const std::string& file) {
    return run_program(kBeatrec, {"--display=headless", "--clock=virtual", "--sensor=sim:" + file},
                       work.path(), "abc\n");
  };
  const Finished zero = record("/dev/zero");
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.err,
            "beatrec: /dev/zero:1: the line is longer than 1024 bytes, which is no file of RR intervals\n");

  write_file(work / "fast.rr", "# too fast\n800\n2\n");
  const Finished fast = record(work / "fast.rr");
  EXPECT_EQ(fast.status, 2);
  EXPECT_EQ(fast.err, "beatrec: " + (work / "fast.rr") +
                          ":3: 2 ms is shorter than a recording can time (3 ms at least)\n");
  EXPECT_EQ(testing_support::entries(work.path()), (std::set<std::string>{"fast.rr"}));

  // The longest that can be timed records as itself too, and one more is
  // refused before the run rather than ending it as a silent sensor.
  write_file(work / "slow.rr", "7501\n");
  const Finished too_slow = record(work / "slow.rr");
  EXPECT_EQ(too_slow.status, 2);
  EXPECT_EQ(too_slow.err, "beatrec: " + (work / "slow.rr") +
                              ":1: 7501 ms is longer than a recording can time (7500 ms at most)\n");
  std::string slowest;
  for (int n = 0; n < 120; ++n) slowest += n % 2 == 0 ? "7500\n" : "4000\n";
  write_file(work / "slowest.rr", slowest);
  const Finished longest = record(work / "slowest.rr");
  ASSERT_EQ(longest.status, 0) << longest.err;
  const std::vector<int> slow_values = record_values(read_file(work / "Vexa1.dat"));
  ASSERT_EQ(slow_values.size(), 100u);
  for (size_t k = 0; k < slow_values.size(); ++k) {
    EXPECT_NEAR(slow_values[k], k % 2 == 0 ? 7500 : 4000, 8) << "interval " << k + 1;
  }
  std::filesystem::remove(work / "Vexa1.dat");

  std::string threes;
  for (int n = 0; n < 120; ++n) threes += "3\n";
  write_file(work / "threes.rr", threes);
  const Finished shortest = record(work / "threes.rr");
  ASSERT_EQ(shortest.status, 0) << shortest.err;
  // Each phase is counted to within one clock period: 3 ms comes out as 3 or 4.
  for (const int ms : record_values(read_file(work / "Vexa1.dat"))) {
    EXPECT_TRUE(ms == 3 || ms == 4) << ms;
  }
}

}  // namespace
