// The analyser's run in process, on a whole test PC with typed keys and a
// small drive C: folder made for each test: the start-up screen, which
// record file the two answers reach, how short and faulty records load,
// the wait for ESC, and the message for a record that cannot be opened.

#include "analyser/flow.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analysis.h"
#include "analysis/indices.h"
#include "analysis/record_file.h"
#include "records/record_files.h"
#include "drawing/panel.h"
#include "drawing/result_screen.h"
#include "platform/pixels/png.h"
#include "platform/text/cp866.h"
#include "tests/support/golden.h"
#include "tests/support/series_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using analysis::Series;
using platform::cp866;
using platform::utf8;
using testing_support::recorded_series;

// A series whose entries count up from `first`, so that files are told
// apart by their first entry and a misplaced entry shows.
Series counting_series(int first) {
  Series s;
  for (int i = 0; i < analysis::kIntervals; ++i) s.intervals_ms[i] = static_cast<int16_t>(first + 1 + i);
  return s;
}

struct Outcome {
  int status = -1;
  analyser::State state;
  std::string console;  // UTF-8
  platform::Mode mode_at_end = platform::Mode::graphics;
  platform::Image screen;  // the last screen on which a key was awaited
};

class FlowTest : public ::testing::Test {
 protected:
  void write_series(const std::string& relative, const Series& s) {
    const fs::path file = root_.path() / fs::u8path(relative);
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(records::write_record(s, file.string()).ok());
  }
  void write_bytes(const std::string& relative, const std::string& bytes) {
    const fs::path file = root_.path() / fs::u8path(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  // Runs the analyser on keys typed in UTF-8 (ENTER as "\r", ESC as
  // "\x1b"); after them the input ends.
  Outcome run(const std::string& keys_utf8) {
    Outcome r;
    const std::string shot = root_ / "screen.png";
    testing_support::TestPc t(nullptr, shot);
    t.type(cp866(keys_utf8));
    t.keys.end_input();
    r.status = analyser::run_flow(t.pc, root_.path().string(), r.state);
    r.console = utf8(t.console);
    r.mode_at_end = t.pc.display().inspect([](const platform::Display::State& s) { return s.mode; });
    if (fs::exists(shot)) r.screen = platform::read_png(shot);
    return r;
  }

  testing_support::TempFolder root_{"beatview-flow"};
};

const std::string kHeading = "                        ВАРИАЦИОННАЯ ПУЛЬСОМЕТРИЯ\n";
const std::string kFolderPrompt = "     Введите имя каталога - ";
const std::string kNumberPrompt = "     Введите имя файла - ";

TEST_F(FlowTest, ShowsTheStartUpScreenAndLoadsTheRecordTheAnswersName) {
  const Series s = recorded_series();
  write_series("vexa/group1/Vexa7.dat", s);
  const Outcome r = run("group1\r7\r\x1b");

  EXPECT_EQ(r.status, 0);
  const std::string start = std::string(12, '\n') + kHeading + std::string(12, '\n') + kFolderPrompt +
                            "group1\r\n" + kNumberPrompt + "7\r\n";
  EXPECT_EQ(r.console.substr(0, start.size()), start);
  EXPECT_EQ(r.state.dos_path, R"(c:\vexa\group1\Vexa7.dat)");
  EXPECT_EQ(r.state.series.intervals_ms, s.intervals_ms);
  // The index panel of that series follows.
  const analysis::Analysis a = analysis::analyse(s);
  for (const auto& [row, text] : drawing::panel_lines(a.indices)) {
    EXPECT_NE(r.console.find(utf8(text)), std::string::npos) << "row " << row << ": " << utf8(text);
  }
  EXPECT_EQ(r.state.last_key, 27);
  EXPECT_EQ(r.mode_at_end, platform::Mode::text);  // graphics closed
}

TEST_F(FlowTest, HeadingStandsOnRow13AndTheFirstPromptOnRow26) {
  testing_support::TestPc t;
  t.type("group1");  // no ENTER: the input ends while the folder is typed
  t.keys.end_input();
  analyser::State state;
  EXPECT_THROW(analyser::run_flow(t.pc, root_.path().string(), state), platform::Closed);

  EXPECT_EQ(t.pc.cursor_row(), 26);
  EXPECT_EQ(t.pc.cursor_column(), 1 + 28 + 6);
  // Something is drawn in the heading's cells (columns 25..49 of row 13)
  // and nothing in the rows around it; the background is blue.
  t.pc.display().inspect([](const platform::Display::State& s) {
    EXPECT_EQ(s.mode, platform::Mode::graphics);
    EXPECT_EQ(s.background, 1);
    auto lit = [&](int y0, int y1, int x0, int x1) {
      int n = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += s.graphics.at(x, y) != 0;
      return n;
    };
    EXPECT_GT(lit(12 * 16, 13 * 16 - 1, 24 * 8, 49 * 8 - 1), 0);
    EXPECT_EQ(lit(12 * 16, 13 * 16 - 1, 0, 24 * 8 - 1), 0);
    EXPECT_EQ(lit(0, 12 * 16 - 1, 0, 639), 0);
    EXPECT_EQ(lit(13 * 16, 25 * 16 - 1, 0, 639), 0);
    EXPECT_GT(lit(25 * 16, 26 * 16 - 1, 5 * 8, 28 * 8 - 1), 0);
    return 0;
  });
}

TEST_F(FlowTest, TheAnswersGoIntoThePathVerbatim) {
  write_series("vexa/group1/Vexa7.dat", counting_series(700));
  write_series("vexa/group1/Vexa07.dat", counting_series(710));
  write_series("vexa/Vexa7.dat", counting_series(720));
  write_series("vexa/a/b/Vexa7.dat", counting_series(730));
  write_series("vexa/группа1/Vexa 7.dat", counting_series(740));
  struct Case {
    const char* cat;
    const char* fail;
    const char* fl;
    int first;
  };
  const Case cases[] = {
      {"group1", "7", R"(c:\vexa\group1\Vexa7.dat)", 701},
      {"group1", "07", R"(c:\vexa\group1\Vexa07.dat)", 711},
      {"", "7", R"(c:\vexa\\Vexa7.dat)", 721},
      {R"(a\b)", "7", R"(c:\vexa\a\b\Vexa7.dat)", 731},
      {"ГРУППА1", " 7", R"(c:\vexa\ГРУППА1\Vexa 7.dat)", 741},
  };
  for (const Case& c : cases) {
    const Outcome r = run(std::string(c.cat) + "\r" + c.fail + "\r\x1b");
    EXPECT_EQ(r.status, 0) << c.fl;
    EXPECT_EQ(utf8(r.state.dos_path), c.fl);
    EXPECT_EQ(r.state.series.intervals_ms[0], c.first) << c.fl;
  }
}

TEST_F(FlowTest, FindsTheRecordWhateverTheLetterCaseOnDisk) {
  write_series("VEXA/GROUP1/VEXA7.DAT", counting_series(800));
  const Outcome r = run("Group1\r7\r\x1b");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.state.host, root_ / "VEXA/GROUP1/VEXA7.DAT");
  EXPECT_EQ(r.state.series.intervals_ms[99], 900);
}

TEST_F(FlowTest, LongAnswersAreCutAt31CharactersAndThePathIsHeldWhole) {
  const std::string cat(31, 'c');
  const std::string fail(31, '9');
  const Outcome r = run(cat + "EXTRA\r" + fail + "1234\r\r");
  const std::string fl = "c:\\vexa\\" + cat + "\\Vexa" + fail + ".dat";
  ASSERT_EQ(fl.size(), 79u);
  EXPECT_EQ(r.state.folder_typed, cat);
  EXPECT_EQ(r.state.number_typed, fail);
  EXPECT_EQ(r.state.dos_path, fl);
  // No such record: the message names the path in full.
  EXPECT_EQ(r.status, analyser::kRecordUnreadable);
  EXPECT_NE(r.console.find(fl + "\n"), std::string::npos);
}

TEST_F(FlowTest, ARecordThatCannotBeOpenedIsReportedNotShownAsZeros) {
  write_series("vexa/group1/Vexa7.dat", counting_series(700));
  fs::create_directories(root_ / "vexa/group1/Vexa9.dat");  // a folder, not a file
  // A FIFO would hold the open until a writer came, for ever.
  ASSERT_EQ(::mkfifo((root_ / "vexa/group1/Vexa10.dat").c_str(), 0644), 0);
  struct Case {
    const char* keys;
    const char* heading;
    const char* fl;
    const char* reason;  // none for a file that is not there
  };
  const Case cases[] = {
      {"group1\r8\r ", "Файл записи не найден:", R"(c:\vexa\group1\Vexa8.dat)", nullptr},
      {"group2\r7\r\x1b", "Файл записи не найден:", R"(c:\vexa\group2\Vexa7.dat)", nullptr},
      {"group1\r9\r", "Файл записи не удалось прочитать:", R"(c:\vexa\group1\Vexa9.dat)",
       "Причина: это каталог (Is a directory)"},
      {"group1\r10\r", "Файл записи не удалось прочитать:", R"(c:\vexa\group1\Vexa10.dat)",
       "Причина: это не обычный файл (not a regular file)"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.keys);
    EXPECT_EQ(r.status, analyser::kRecordUnreadable) << c.fl;
    const size_t message = r.console.find(c.heading);
    ASSERT_NE(message, std::string::npos) << r.console;
    EXPECT_NE(r.console.find(std::string(c.fl) + "\n", message), std::string::npos) << c.fl;
    if (c.reason != nullptr) {
      EXPECT_NE(r.console.find(std::string(c.reason) + "\n", message), std::string::npos) << r.console;
    } else {
      EXPECT_EQ(r.console.find("Причина"), std::string::npos) << r.console;
    }
    EXPECT_NE(r.console.find("Нажмите любую клавишу", message), std::string::npos);
    EXPECT_EQ(r.console.find("АМо"), std::string::npos) << "no result screen";
    EXPECT_EQ(r.mode_at_end, platform::Mode::text);
  }
}

// The file answer is only the number: the program adds "Vexa" and ".dat".
// An answer that looks like a whole record name, in any letter case, gets
// one more line on the screen and a hint on standard error; any other
// answer does not, and the lookup itself stays as typed.
TEST_F(FlowTest, AnAnswerThatLooksLikeARecordNameGetsAHint) {
  write_series("vexa/g/VexaVexa2.dat.dat", counting_series(500));
  fs::create_directories(root_ / "vexa/g/VexaVexa3.dat.dat");  // there, but no file
  const std::string hint = "Введите только номер записи, без Vexa и .dat";
  struct Case {
    const char* fail;
    const char* screen;  // the hint line on the screen, or none
    const char* log;     // what standard error adds, or none
  };
  const Case cases[] = {
      {"Vexa1.dat", ": 1\n", "; the file answer takes only the record's number: type 1, not Vexa1.dat\n"},
      {"VEXA12", ": 12\n", "type 12, not VEXA12\n"},
      {"12.DAT", ": 12\n", "type 12, not 12.DAT\n"},
      {"vexa.dat", "\n", "; the file answer takes only the record's number, without Vexa and .dat\n"},
      {"8", nullptr, nullptr},
      {"myvexa1", nullptr, nullptr},
      {"1.data", nullptr, nullptr},
      // Found but unreadable: the hint would mislead.
      {"Vexa3.dat", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    testing::internal::CaptureStderr();
    const Outcome r = run(std::string("g\r") + c.fail + "\r ");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, analyser::kRecordUnreadable);
    const size_t line = r.console.find(hint);
    if (c.screen == nullptr) {
      EXPECT_EQ(line, std::string::npos) << r.console;
      EXPECT_EQ(log.find("only the record's number"), std::string::npos) << log;
      continue;
    }
    ASSERT_NE(line, std::string::npos) << r.console;
    EXPECT_EQ(r.console.substr(line + hint.size(), std::strlen(c.screen)), c.screen) << r.console;
    EXPECT_LT(line, r.console.find("Нажмите любую клавишу")) << r.console;
    EXPECT_EQ(log.rfind("beatview: cannot open the record file ", 0), 0u) << log;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
  // The lookup stays as typed: such a file, if there is one, is shown.
  const Outcome found = run("g\rVexa2.dat\r\x1b");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.state.series.intervals_ms[0], 501);
}

TEST_F(FlowTest, ShortAndFaultyRecordsLoadByTheReadingRules) {
  std::string ninety_nine;
  for (int k = 1; k <= 99; ++k) ninety_nine += std::to_string(600 + 3 * k) + " \r\n";
  write_bytes("vexa/g/Vexa99.dat", ninety_nine);
  std::string text_at_50;
  for (int k = 1; k <= 100; ++k)
    text_at_50 += (k == 50 ? std::string("abc") : std::to_string(600 + 3 * k)) + " \r\n";
  write_bytes("vexa/g/Vexa50.dat", text_at_50);
  write_bytes("vexa/g/Vexa0.dat", "");

  {
    const Outcome r = run("g\r99\r\x1b");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.state.series.intervals_ms[98], 897);
    EXPECT_EQ(r.state.series.intervals_ms[99], 897);
  }
  {
    const Outcome r = run("g\r50\r\x1b");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.state.series.intervals_ms[48], 747);
    for (int i = 49; i < 100; ++i) EXPECT_EQ(r.state.series.intervals_ms[i], 747) << i;
  }
  {
    // An empty file is a record of 100 zeros, shown as such: it could be
    // opened, so it is no error.
    const Outcome r = run("g\r0\r\x1b");
    EXPECT_EQ(r.status, 0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(r.state.series.intervals_ms[i], 0) << i;
    EXPECT_NE(r.console.find("АМо"), std::string::npos);
  }
}

TEST_F(FlowTest, OnlyEscEndsTheResultScreenAndOtherKeysChangeNothing) {
  write_series("vexa/group1/Vexa7.dat", recorded_series());
  const Outcome plain = run("group1\r7\r\x1b");
  // Letters, ENTER, Backspace, an extended key (0 and its scan code) and
  // then ESC: the last screen awaited is the same as with ESC alone.
  const Outcome busy = run("group1\r7\rq\r\b\x01 " + std::string(1, '\0') + "\x3b\x1b");
  EXPECT_EQ(busy.status, 0);
  EXPECT_EQ(busy.state.last_key, 27);
  EXPECT_TRUE(busy.screen.canvas == plain.screen.canvas);
  EXPECT_EQ(busy.console, plain.console);
}

TEST_F(FlowTest, TheEndOfInputOnTheResultScreenEndsItLikeEsc) {
  write_series("vexa/group1/Vexa7.dat", recorded_series());
  const Outcome r = run("group1\r7\rxyz");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.state.last_key, 'z');
  EXPECT_EQ(r.mode_at_end, platform::Mode::text);
}

TEST_F(FlowTest, TheEndOfInputBeforeTheResultScreenGoesToTheRunner) {
  for (const char* keys : {"", "group1", "group1\r", "group1\r7"}) {
    testing_support::TestPc t;
    t.type(keys);
    t.keys.end_input();
    analyser::State state;
    EXPECT_THROW(analyser::run_flow(t.pc, root_.path().string(), state), platform::Closed) << keys;
  }
}

TEST_F(FlowTest, ResultScreenOfARecordedSeries) {
  write_series("vexa/group1/Vexa7.dat", recorded_series());
  const Outcome r = run("group1\r7\r\x1b");
  ASSERT_EQ(r.status, 0);
  testing_support::expect_golden(r.screen, "beatview's result screen of a record of the real rhythm");
}

}  // namespace

namespace {

TEST(FlowMessage, ScreenOfARecordThatIsNotThere) {
  // A drive C: folder that does not exist keeps the host path the same on
  // every machine.
  const testing_support::TempFolder folder("beatview-missing");
  const std::string shot = folder / "screen.png";
  testing_support::TestPc t(nullptr, shot);
  t.type(cp866("группа1\r7\r\x1b"));
  analyser::State state;
  EXPECT_EQ(analyser::run_flow(t.pc, "/nonexistent/drive-c", state), analyser::kRecordUnreadable);
  testing_support::expect_golden(platform::read_png(shot),
                                 "the message for a missing record: the path as typed and on this computer");
}

TEST(FlowMessage, HintForAnAnswerThatIsARecordName) {
  const testing_support::TempFolder folder("beatview-hint");
  const std::string shot = folder / "screen.png";
  testing_support::TestPc t(nullptr, shot);
  t.type(cp866("группа1\rVEXA7.DAT\r\x1b"));
  analyser::State state;
  testing::internal::CaptureStderr();
  EXPECT_EQ(analyser::run_flow(t.pc, "/nonexistent/drive-c", state), analyser::kRecordUnreadable);
  testing::internal::GetCapturedStderr();
  testing_support::expect_golden(
      platform::read_png(shot), "the missing-record message with the line that asks for the number alone: 7");
}

}  // namespace
