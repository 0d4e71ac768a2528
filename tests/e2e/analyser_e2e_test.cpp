// The built beatview run headless, as a script or a pipe drives it: the
// answers on standard input, the console's text on standard output, the
// exit status, and a drive C: folder made for each test. The index panel
// on standard output shows which series was loaded.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/indices.h"
#include "analysis/record_file.h"
#include "records/record_files.h"
#include "drawing/panel.h"
#include "drawing/result_screen.h"
#include "platform/pixels/font.h"
#include "platform/pixels/png.h"
#include "platform/text/cp866.h"
#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "tests/support/series_fixtures.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using analysis::Series;
using testing_support::recorded_series;

const std::string kBeatview = BEAT_BINARY_DIR "/analyser/beatview";

using Ran = testing_support::Finished;

Series constant_series(int ms) {
  Series s;
  s.intervals_ms.fill(static_cast<int16_t>(ms));
  return s;
}

class AnalyserE2E : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_.path() / "c"); }

  fs::path drive() const { return root_ / "c"; }

  void write_series(const std::string& relative, const Series& s) {
    const fs::path file = drive() / fs::u8path(relative);
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(records::write_record(s, file.string()).ok());
  }
  void write_bytes(const std::string& relative, const std::string& bytes) {
    const fs::path file = drive() / fs::u8path(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  // Runs beatview headless on drive C: with `input` as its standard input.
  // Without `drive_c_option` the drive is given as the home folder instead.
  Ran run(const std::string& input, std::vector<std::string> extra = {}, bool drive_c_option = true) {
    std::vector<std::string> args = {"--display=headless"};
    if (drive_c_option) args.push_back("--drive-c=" + drive().string());
    args.insert(args.end(), extra.begin(), extra.end());
    testing_support::Environment env;
    if (!drive_c_option) env.emplace_back("HOME", drive().string());
    return testing_support::run_program(kBeatview, args, root_.path().string(), input, env);
  }

  testing_support::TempFolder root_{"beatview-e2e"};
};

// Every line of the index panel of `s` is on standard output.
void expect_panel_of(const Ran& r, const Series& s, const std::string& what) {
  const analysis::Analysis a = analysis::analyse(s);
  for (const auto& [row, text] : drawing::panel_lines(a.indices)) {
    EXPECT_NE(r.out.find(platform::utf8(text)), std::string::npos)
        << what << ": panel row " << row << " \"" << platform::utf8(text) << "\" missing from\n"
        << r.out;
  }
}

TEST_F(AnalyserE2E, ShowsTheRecordAndEndsWithEsc) {
  const Series s = recorded_series();
  write_series("vexa/group1/Vexa7.dat", s);
  const fs::path shot = root_ / "screen.png";
  const Ran r = run("group1\n7\n\x1b", {"--screenshot=" + shot.string()});

  EXPECT_EQ(r.status, 0) << r.err;
  const std::string start = std::string(12, '\n') + "                        ВАРИАЦИОННАЯ ПУЛЬСОМЕТРИЯ\n" +
                            std::string(12, '\n') + "     Введите имя каталога - group1\r\n" +
                            "     Введите имя файла - 7\r\n";
  EXPECT_EQ(r.out.substr(0, start.size()), start);
  expect_panel_of(r, s, "group1 7");
  ASSERT_TRUE(fs::exists(shot));
  testing_support::expect_golden_of("FlowTest.ResultScreenOfARecordedSeries",
                                    platform::read_png(shot.string()),
                                    "beatview's result screen of a record of the real rhythm");
}

TEST_F(AnalyserE2E, TheEndOfInputEndsTheRunWithStatusZero) {
  write_series("vexa/group1/Vexa7.dat", constant_series(800));
  // On the result screen, after keys that are ignored.
  const Ran shown = run("group1\n7\nabc\r");
  EXPECT_EQ(shown.status, 0) << shown.err;
  expect_panel_of(shown, constant_series(800), "no ESC");
  // While the answers are still being typed: nothing is loaded or shown.
  const Ran early = run("group1\n");
  EXPECT_EQ(early.status, 0) << early.err;
  EXPECT_EQ(early.out.find("АМо"), std::string::npos);
  // A script learns that no record was shown.
  EXPECT_EQ(early.err.rfind("beatview: the input ended before a record was shown", 0), 0u) << early.err;
  EXPECT_EQ(shown.err, "");
}

TEST_F(AnalyserE2E, TheAnswersNameTheRecordFile) {
  // Each record has its own interval, so its heart rate tells which was read.
  write_series("vexa/group1/Vexa7.dat", constant_series(600));
  write_series("vexa/group1/Vexa07.dat", constant_series(750));
  write_series("vexa/a/b/Vexa7.dat", constant_series(800));
  write_series("vexa/Vexa7.dat", constant_series(1000));
  write_series("VEXA/GROUP2/VEXA7.DAT", constant_series(1200));
  write_series("vexa/Группа3/Vexa7.dat", constant_series(1250));
  struct Case {
    const char* input;
    int interval;
  };
  const Case cases[] = {
      {"group1\n7\n\x1b", 600},
      {"group1\n07\n\x1b", 750},
      {"a\\b\n7\n\x1b", 800},
      {"\n7\n\x1b", 1000},
      // Every component in other letter case on disk.
      {"group2\n7\n\x1b", 1200},
      // Cyrillic typed in UTF-8, other letter case on disk.
      {"ГРУППА3\n7\n\x1b", 1250},
      // CR LF line ends are one ENTER each.
      {"group1\r\n7\r\n\x1b", 600},
  };
  for (const Case& c : cases) {
    const Ran r = run(c.input);
    EXPECT_EQ(r.status, 0) << c.input << r.err;
    expect_panel_of(r, constant_series(c.interval), c.input);
  }
}

TEST_F(AnalyserE2E, DriveCIsTheHomeFolderWithoutTheOption) {
  write_series("vexa/group1/Vexa7.dat", constant_series(750));
  const Ran r = run("group1\n7\n\x1b", {}, /*drive_c_option=*/false);
  EXPECT_EQ(r.status, 0) << r.err;
  expect_panel_of(r, constant_series(750), "$HOME");
}

TEST_F(AnalyserE2E, AMissingRecordIsReportedWithItsPath) {
  write_series("vexa/group1/Vexa7.dat", constant_series(800));
  const std::string cat(31, 'k');
  const std::string fail(31, '5');
  struct Case {
    std::string input;
    std::string fl;
  };
  const Case cases[] = {
      {"group1\n8\n\n", R"(c:\vexa\group1\Vexa8.dat)"},
      {"group1\n8\n", R"(c:\vexa\group1\Vexa8.dat)"},  // input ends at the message
      // Answers typed longer than 31 characters are cut at the keyboard;
      // the path of 79 characters is shown whole.
      {cat + "xyz\n" + fail + "678\n\x1b", "c:\\vexa\\" + cat + "\\Vexa" + fail + ".dat"},
  };
  for (const Case& c : cases) {
    const Ran r = run(c.input);
    EXPECT_EQ(r.status, 1) << c.fl;
    EXPECT_NE(r.out.find("Файл записи не найден:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.fl + "\n"), std::string::npos) << c.fl << "\n" << r.out;
    EXPECT_EQ(r.out.find("АМо"), std::string::npos) << "no result screen";
    EXPECT_NE(r.err.find(c.fl), std::string::npos) << r.err;
  }
  EXPECT_EQ(cases[2].fl.size(), 79u);
}

TEST_F(AnalyserE2E, ShortAndFaultyRecordsAreShownByTheReadingRules) {
  // 99 numbers: entry 100 repeats entry 99, so the mean is still 1000 ms.
  std::string ninety_nine;
  for (int k = 1; k <= 99; ++k) ninety_nine += "1000 \r\n";
  write_bytes("vexa/g/Vexa99.dat", ninety_nine);
  // Text at the 50th: entries 50..100 repeat entry 49 and the numbers after
  // the text are never read.
  std::string text_at_50;
  for (int k = 1; k <= 100; ++k)
    text_at_50 += (k < 50 ? "1200" : k == 50 ? "abc" : "500") + std::string(" \r\n");
  write_bytes("vexa/g/Vexa50.dat", text_at_50);

  const Ran short_record = run("g\n99\n\x1b");
  EXPECT_EQ(short_record.status, 0);
  expect_panel_of(short_record, constant_series(1000), "99 numbers");
  const Ran faulty = run("g\n50\n\x1b");
  EXPECT_EQ(faulty.status, 0);
  expect_panel_of(faulty, constant_series(1200), "text at the 50th");
}

TEST_F(AnalyserE2E, DotDotInAnAnswerStaysInsideDriveC) {
  // A record beside drive C:'s folder must not be reachable.
  std::ofstream(root_ / "Vexa7.dat") << "700 \r\n";
  write_series("Vexa7.dat", constant_series(900));
  const Ran r = run("..\\..\\..\n7\n\x1b");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_panel_of(r, constant_series(900), "..");
}

// A FIFO in place of a record or a font would hold the program in open()
// until some writer came; it is refused at once as no regular file.
TEST_F(AnalyserE2E, AFifoInPlaceOfARecordOrAFontIsRefusedAtOnce) {
  fs::create_directories(drive() / "vexa/g");
  ASSERT_EQ(::mkfifo((drive() / "vexa/g/Vexa1.dat").c_str(), 0644), 0);
  const Ran record = run("g\n1\n\n");
  EXPECT_EQ(record.status, 1) << record.err;
  EXPECT_NE(record.out.find("Причина: это не обычный файл"), std::string::npos) << record.out;
  EXPECT_NE(record.err.find("Vexa1.dat): not a regular file"), std::string::npos) << record.err;

  const fs::path fonts = root_ / "fonts";
  fs::create_directories(fonts);
  fs::copy_file(fs::path(platform::kDefaultFontDir) / platform::kGraphicFontFile,
                fonts / platform::kGraphicFontFile);
  ASSERT_EQ(::mkfifo((fonts / platform::kCellFontFile).c_str(), 0644), 0);
  const Ran font = run("", {"--font-dir=" + fonts.string()});
  EXPECT_EQ(font.status, 2);
  EXPECT_EQ(font.err, "beatview: font " + (fonts / platform::kCellFontFile).string() +
                          ": not a regular file (a FIFO)\n");
}

// The reason why a record cannot be read is on the screen too, and a file
// that may exist behind a folder that may not be entered is not "not found".
TEST_F(AnalyserE2E, AFolderThatMayNotBeEnteredShowsTheReason) {
  write_series("vexa/locked/Vexa1.dat", constant_series(800));
  fs::permissions(drive() / "vexa/locked", fs::perms::none);
  // Root may enter any folder; the run is then made as a user without
  // rights, if the machine lets it.
  std::vector<std::string> args = {"--display=headless", "--drive-c=" + drive().string()};
  std::string program = kBeatview;
  if (::geteuid() == 0) {
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", kBeatview});
    program = "/usr/bin/setpriv";
    if (!fs::exists(program) ||
        testing_support::run_program(
            program, {"--reuid=65534", "--regid=65534", "--clear-groups", kBeatview, "--version"},
            root_.path().string(), "")
                .status != 0) {
      GTEST_SKIP() << "cannot run beatview as a user without rights here";
    }
  }
  const Ran r = testing_support::run_program(program, args, root_.path().string(), "locked\n1\n\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Файл записи не удалось прочитать:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Причина: нет доступа (Permission denied)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

// A screenshot path that holds no regular file is left as it is, with a
// warning that names the program; the run itself goes on.
TEST_F(AnalyserE2E, AScreenshotPathThatIsNoFileIsLeftAloneWithAWarning) {
  write_series("vexa/g/Vexa1.dat", constant_series(800));
  const fs::path fifo = root_ / "shot.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Ran r = run("g\n1\n\x1b", {"--screenshot=" + fifo.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(r.err, "beatview: warning: cannot write " + fifo.string() +
                       ": it is a FIFO, not a picture file; it is left as it is\n");
  expect_panel_of(r, constant_series(800), "with a FIFO for the screenshot");
}

// The record on the screen named as the screenshot, by a slip of the
// keyboard, is refused before anything starts and keeps every byte; a
// folder takes the picture under the program's name.
TEST_F(AnalyserE2E, TheScreenshotGoesOnlyToAPictureFileOrAFolder) {
  write_series("vexa/g/Vexa1.dat", constant_series(800));
  const fs::path record = drive() / "vexa/g/Vexa1.dat";
  std::ifstream before_in(record, std::ios::binary);
  const std::string before(std::istreambuf_iterator<char>(before_in), {});
  const Ran refused = run("g\n1\n\x1b", {"--screenshot=" + record.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "beatview: --screenshot: '" + record.string() +
                             "' is no picture file's name; give one that ends in .png, such as "
                             "'screen.png', or a folder\n");
  std::ifstream after_in(record, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after_in), {}), before);

  const fs::path folder = root_ / "shots";
  fs::create_directory(folder);
  for (const std::string& form : {folder.string() + "/", folder.string()}) {
    SCOPED_TRACE(form);
    fs::remove(folder / "beatview.png");
    const Ran r = run("g\n1\n\x1b", {"--screenshot=" + form});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(platform::read_png((folder / "beatview.png").string()).canvas.width(), 640);
  }
}

// An arrow key at a terminal sends "ESC [ A" at once; it is one key without
// a character, which an answer does not take, and not ESC and "[A".
TEST_F(AnalyserE2E, ATerminalsArrowKeyPutsNothingIntoAnAnswer) {
  write_series("vexa/group1/Vexa7.dat", constant_series(800));
  const Ran r = run("gr\x1b[Aoup1\x1b[D\n7\x1b[3~\n\x1b");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_panel_of(r, constant_series(800), "with arrows typed");
}

}  // namespace
