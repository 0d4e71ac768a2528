// The recorder's whole run in process, in virtual time, with a beat script
// as the sensor and a temporary folder as the current folder: the pages and
// the prompt, each way of ending early (and that it leaves no file), the
// result screen's keys, and the failures that get a status of their own.

#include "recorder/flow.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/record_file.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "recorder/acquisition.h"
#include "recorder/pages.h"
#include "sensor/sensor.h"
#include "tests/recorder/beat_script.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pc.h"

namespace {

using recorder_testing::BeatPeriods;
using recorder_testing::BeatScript;
using testing_support::entries;
using testing_support::TempFolder;

constexpr uint8_t kEnter = platform::kEnter;
constexpr uint8_t kEsc = platform::kEsc;

// 110 beats, and one more for the last low phase to end on, each phase a
// little different so that a series taken from the wrong beats shows.
std::vector<BeatPeriods> beats() {
  std::vector<BeatPeriods> b;
  for (int i = 1; i <= 111; ++i) b.push_back({250 + (i % 7) * 11, 480 + (i % 5) * 23});
  return b;
}

// The series that those beats must give: beats 5 to 104, each phase one
// period longer than scripted (the counting rule) and turned into whole ms.
analysis::Series expected_series() {
  const auto b = beats();
  analysis::Series s;
  for (int k = 1; k <= 100; ++k) {
    const BeatPeriods& beat = b[static_cast<size_t>(k + 4 - 1)];
    s.intervals_ms[k - 1] =
        static_cast<int16_t>(recorder::phase_ms(static_cast<int16_t>(beat.high + 1), 0.977f) +
                             recorder::phase_ms(static_cast<int16_t>(beat.low + 1), 0.977f));
  }
  return s;
}

struct Rig {
  Rig() : script(new BeatScript(beats(), /*lead_in=*/4)), t(std::unique_ptr<platform::StatusSource>(script)) {
    script->attach(t.clock, t.keys);
  }
  void type(std::initializer_list<uint8_t> keys) {
    for (uint8_t k : keys) t.keys.push(k);
  }
  int run() { return recorder::run_recorder(t.pc, sensor, {folder.path(), std::nullopt}); }
  std::string screen_row(int row) const {
    return t.pc.display().inspect([row](const platform::Display::State& s) {
      std::string text;
      for (int col = 1; col <= platform::kTextColumns; ++col) {
        text += static_cast<char>(s.text[(row - 1) * platform::kTextColumns + (col - 1)].ch);
      }
      return platform::utf8(text.substr(0, text.find_last_not_of(' ') + 1));
    });
  }
  bool result_screen_started() const {
    return t.pc.display().inspect(
        [](const platform::Display::State& s) { return s.background == platform::kBlue; });
  }

  TempFolder folder;
  BeatScript* script;
  testing_support::TestPc t;
  sensor::PortSensor sensor{*script};
};

std::string joined(std::span<const std::string_view> pieces) {
  std::string all;
  for (auto p : pieces) all += p;
  return all;
}

TEST(Flow, PagesAndPromptGoToTheConsoleInOrder) {
  Rig rig;
  rig.type({'a', 'b'});
  rig.t.keys.end_input();
  EXPECT_THROW(rig.run(), platform::Closed);  // waiting after the prompt
  EXPECT_EQ(platform::utf8(rig.t.console),
            joined(recorder::page1()) + joined(recorder::page2()) + std::string(recorder::kPrompt));
  // The prompt alone on a blue screen, from column 5 of row 14.
  EXPECT_EQ(rig.screen_row(14),
            "    " + std::string(recorder::kPrompt.substr(0, recorder::kPrompt.size() - 3)));
  rig.t.pc.display().inspect([](const platform::Display::State& s) {
    EXPECT_EQ(s.mode, platform::Mode::text);
    EXPECT_EQ(s.text[13 * 80 + 48].ch, 'p');  // column 49 of row 14
    for (const platform::TextCell& cell : s.text) EXPECT_EQ(cell.attr >> 4, platform::kBlue);
    return 0;
  });
  EXPECT_EQ(rig.script->reads(), 0u) << "the port is not read before graphics start";
}

// A whole recording: the keys of the pages and the prompt, ENTER on the
// readiness screen, then keys on the result screen of which only ESC goes on.
TEST(Flow, WholeRunSavesTheSeriesAfterEsc) {
  Rig rig;
  rig.type({'a', 'b', 'c', kEnter});
  // Typed during the last beat's low phase, after the recording's last key
  // test: they wait for the result screen.
  uint64_t read = rig.script->read_in_low(110, 10);
  for (uint8_t key : {uint8_t{'x'}, kEnter, uint8_t{'q'}, kEsc, uint8_t{'z'}})
    rig.script->key_at(read++, key);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(entries(rig.folder.path()), (std::set<std::string>{"Vexa1.dat"}));
  EXPECT_EQ(testing_support::read_file(rig.folder / "Vexa1.dat"), analysis::record_bytes(expected_series()));
  // ESC was the last key read; the one after it is still waiting.
  ASSERT_TRUE(rig.t.keys.kbhit());
  EXPECT_EQ(rig.t.keys.getch(), 'z');
  rig.t.pc.display().inspect([](const platform::Display::State& s) {
    EXPECT_EQ(s.mode, platform::Mode::text) << "graphics are closed at the end";
    return 0;
  });
}

// The end of the input on the result screen counts as ESC: the record is saved.
TEST(Flow, EndOfInputOnTheResultScreenSaves) {
  Rig rig;
  rig.type({'a', 'b', 'c', kEnter});
  rig.t.keys.end_input();
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(testing_support::read_file(rig.folder / "Vexa1.dat"), analysis::record_bytes(expected_series()));
}

// Early ends: status 0, no analysis, no result screen, no file.
struct EarlyEnd {
  const char* name;
  std::vector<uint8_t> keys;  // typed ahead
  int key_in_beat = 0;        // when not 0, a key typed during that beat's high phase
  bool input_ends = false;    // the input ends after the typed keys
  bool closed = false;        // the run ends through Closed, to the runner
  const char* said = "";      // the line on standard error that tells how the run ended
  int close_in_beat = 0;      // when not 0, the run is closed (a signal) in that beat's high phase
};

class FlowEarlyEnd : public testing::TestWithParam<EarlyEnd> {};

TEST_P(FlowEarlyEnd, LeavesNoFile) {
  const EarlyEnd& c = GetParam();
  Rig rig;
  for (uint8_t k : c.keys) rig.t.keys.push(k);
  if (c.key_in_beat != 0) rig.script->key_at(rig.script->read_in_high(c.key_in_beat, 5), ' ');
  if (c.close_in_beat != 0) rig.script->close_at(rig.script->read_in_high(c.close_in_beat, 5));
  if (c.input_ends) rig.t.keys.end_input();
  testing::internal::CaptureStderr();
  if (c.closed) {
    EXPECT_THROW(rig.run(), platform::Closed);
  } else {
    EXPECT_EQ(rig.run(), 0);
    rig.t.pc.display().inspect([](const platform::Display::State& s) {
      EXPECT_EQ(s.mode, platform::Mode::text) << "graphics are closed";
      return 0;
    });
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(std::string("\nbeatrec: ") + c.said), std::string::npos) << log;
  EXPECT_FALSE(rig.result_screen_started());
  EXPECT_TRUE(entries(rig.folder.path()).empty());
}

// The beat script starts with the pulse line low, so the readiness screen
// is in its low state when the typed-ahead key is read.
// Each case is one row of the table, which clang-format would break into one value a line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, FlowEarlyEnd,
    testing::Values(
        EarlyEnd{"esc_on_readiness", {'a', 'b', 'c', kEsc}, 0, false, false,
                 "ESC on the readiness screen ended the run; nothing was recorded (ENTER starts the recording)\n"},
        EarlyEnd{"other_key_on_readiness", {'a', 'b', 'c', 'x'}, 0, false, false,
                 "a key other than ENTER on the readiness screen ended the run; nothing was recorded"},
        EarlyEnd{"key_during_recording", {'a', 'b', 'c', kEnter}, 50, false, false,
                 "a key pressed during the recording stopped it; nothing was saved"},
        EarlyEnd{"key_in_the_first_beat", {'a', 'b', 'c', kEnter}, 1, false, false,
                 "a key pressed during the recording stopped it; nothing was saved"},
        EarlyEnd{"input_ends_on_a_page", {'a'}, 0, true, true,
                 "the input ended before the result screen; nothing was saved"},
        EarlyEnd{"input_ends_on_the_prompt", {'a', 'b'}, 0, true, true,
                 "the input ended before the result screen; nothing was saved"},
        EarlyEnd{"interrupted_during_recording", {'a', 'b', 'c', kEnter}, 0, false, true,
                 "interrupted before the result screen; nothing was saved\n", 50}),
    [](const testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });
// clang-format on

// A sensor that falls silent: no file, the reason on the text screen after
// graphics close and on standard error, and a status of its own.
TEST(Flow, SilentSensorIsExplainedAfterGraphicsClose) {
  Rig rig;
  rig.type({'a', 'b', 'c', kEnter});
  rig.t.keys.end_input();
  rig.script->stop_clock_at(rig.script->read_in_high(30, 3));
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.run(), recorder::kSensorFailedStatus);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("beatrec: pulse sensor: beat script"), std::string::npos) << log;
  EXPECT_NE(log.find("nothing was saved"), std::string::npos) << log;
  EXPECT_NE(log.find("bit 6 of the beat script) for 100 ms"), std::string::npos) << log;
  EXPECT_TRUE(entries(rig.folder.path()).empty());
  EXPECT_FALSE(rig.result_screen_started());
  EXPECT_EQ(rig.screen_row(1), "Регистрация прервана.");
  EXPECT_NE(rig.screen_row(2).find("100 мс"), std::string::npos) << rig.screen_row(2);
  EXPECT_NE(rig.screen_row(2).find("(бит 6 датчика)"), std::string::npos) << rig.screen_row(2);
  EXPECT_NE(platform::utf8(rig.t.console).find("Файл записи не создан."), std::string::npos);
}

// A current folder on a read-only file system: the series cannot be saved,
// the path and the reason are shown after graphics close, no file is left.
TEST(Flow, SavingFailureIsExplainedAfterGraphicsClose) {
  Rig rig;
  const std::string folder = rig.folder / "ro";
  ::mkdir(folder.c_str(), 0755);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=4k") != 0) {
    GTEST_SKIP() << "cannot mount a read-only tmpfs here: " << std::strerror(errno);
  }
  rig.type({'a', 'b', 'c', kEnter});
  rig.t.keys.end_input();
  testing::internal::CaptureStderr();
  const int status = recorder::run_recorder(rig.t.pc, rig.sensor, {folder, std::nullopt});
  const std::string log = testing::internal::GetCapturedStderr();
  ::umount2(folder.c_str(), MNT_DETACH);
  EXPECT_EQ(status, recorder::kSaveFailedStatus);
  const std::string reason = std::strerror(EROFS);
  EXPECT_NE(log.find("cannot save the record " + folder + "/Vexa1.dat: " + reason), std::string::npos) << log;
  EXPECT_EQ(rig.screen_row(1), "Файл записи не сохранён: " + folder + "/Vexa1.dat");
  EXPECT_EQ(rig.screen_row(2), reason);
  EXPECT_TRUE(entries(folder).empty());
}

// A record left hidden by a save that was killed is taken by the next
// save into its folder, and an incomplete one removed; both are said on
// standard error and on the screen.
TEST(Flow, WhatInterruptedSavesLeftIsSaidOnTheScreenAndInTheLog) {
  Rig rig;
  const std::string whole = analysis::record_bytes(expected_series());
  testing_support::write_file(rig.folder / ".Vexa1.dat.77-0.partial", whole);
  testing_support::write_file(rig.folder / ".Vexa2.dat.78-0.partial", whole.substr(0, 99));
  rig.type({'a', 'b', 'c', kEnter});
  rig.t.keys.end_input();
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.run(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(entries(rig.folder.path()), (std::set<std::string>{"Vexa1.dat", "Vexa2.dat"}));
  EXPECT_NE(log.find("beatrec: found a whole record that an interrupted save had left hidden as "
                     ".Vexa1.dat.77-0.partial; saved it as " +
                     (rig.folder / "Vexa1.dat") + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("beatrec: removed .Vexa2.dat.78-0.partial, an incomplete record that an interrupted save "
               "had left hidden\n"),
      std::string::npos)
      << log;
  const std::string screen = platform::utf8(rig.t.console);
  EXPECT_NE(
      screen.find("Найдена запись, которую прерванное сохранение оставило скрытой (.Vexa1.dat.77-0.partial); "
                  "она сохранена как\n" +
                  (rig.folder / "Vexa1.dat")),
      std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Удалён неполный файл прерванного сохранения: .Vexa2.dat.78-0.partial"),
            std::string::npos)
      << screen;
}

// A record saved in the fallback folder takes a number that is free where
// it belongs too, by the same lookup (PATH included), so that both lines
// name the same number and the file can be moved back as it is.
TEST(Flow, FallbackTakesANumberFreeWhereTheRecordBelongs) {
  Rig rig;
  const std::string on_path = rig.folder / "on_path";
  ::mkdir(on_path.c_str(), 0755);
  testing_support::write_file(on_path + "/Vexa1.dat", "1 \r\n");
  testing_support::write_file(on_path + "/VEXA2.DAT", "1 \r\n");
  testing_support::write_file(rig.folder / "plain", "");
  const std::string cannot = rig.folder / "plain/desk";  // below a file: no folder can be there
  const std::string fallback = rig.folder / "fallback";
  rig.type({'a', 'b', 'c', kEnter});
  rig.t.keys.end_input();
  testing::internal::CaptureStderr();
  const int status = recorder::run_recorder(rig.t.pc, rig.sensor, {cannot, on_path}, fallback);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, recorder::kSaveFailedStatus);
  EXPECT_NE(log.find("cannot save the record " + cannot + "/Vexa3.dat: " + std::strerror(ENOTDIR) +
                     "; saved it instead as " + fallback + "/Vexa3.dat"),
            std::string::npos)
      << log;
  EXPECT_EQ(entries(fallback), (std::set<std::string>{"Vexa3.dat"}));
}

}  // namespace
