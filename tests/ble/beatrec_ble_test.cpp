// beatrec recording from a "strap": the built program, headless and in real
// time, against the stand-in BlueZ. The saved record must hold exactly the
// intervals the strap sent, rounded to whole ms, beats 5 to 104 of those
// sent after ENTER; every fault must end with its message, its status and
// no record; and every end, a closed window among them, must leave the
// strap as it was found.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/ble/standin_bluez.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::entries;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::StandInBluez;
using testing_support::TempFolder;

const std::string kBeatrec = BEAT_BINARY_DIR "/recorder/beatrec";
const std::string kStrap =
    "\"devices\": [{\"address\": \"C0:FF:EE:00:00:01\", \"name\": \"Polar H10 1234\"}]";

std::string series(const char* file, const char* per_note) {
  return std::string("\"rr_file\": \"") + BEAT_RR_DIR + "/" + file + "\", \"per_note\": " + per_note;
}

// The record file that the played intervals must give: beats 5..104, each
// 1/1024 s value rounded to the nearest ms, as "value, space, CR LF".
std::string expected_record(const std::vector<int>& played) {
  std::string text;
  for (size_t i = 4; i < 104 && i < played.size(); ++i) {
    text += std::to_string(static_cast<int>(played[i] * 1000.0 / 1024.0 + 0.5)) + " \r\n";
  }
  return text;
}

TEST(BeatrecBle, SavesExactlyTheStrapsIntervals) {
  struct Case {
    const char* what;
    std::string parameters;
    bool cut_short;
    bool too_short;
    bool derived;
  };
  const Case cases[] = {
      {"StartNotify, 1 to 4 intervals a notification, some cut short",
       series("nsrdb-16265-seg171-normal.rr", "[1, 3, 2, 4]") + ", \"malformed_every\": 5", true, false,
       false},
      {"AcquireNotify, 2 intervals a notification, irregular rhythm, some of 0 and 2 ms, some "
       "notifications empty",
       series("mitdb-105-pvc-noise.rr", "[2]") + ", \"acquire\": true, \"tiny_every\": 6, \"empty_every\": 8",
       true, true, false},
      // Still saved, with a word on what such a record can show.
      {"RR made up from the heart rate",
       series("nsrdb-16265-seg171-normal.rr", "[1]") + ", \"derived_rr\": true", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The strap begins to send 2.5 s after the subscription, well after
    // beatrec has passed its pages and taken ENTER, so that beat 1 is the
    // first interval sent.
    StandInBluez bluez(c.parameters + ", \"delay_ms\": 2500, " + kStrap);
    TempFolder work;
    const auto run = run_program(kBeatrec, {"--display=headless", "--sensor=ble"}, work.path(), "abc\n",
                                 {{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Bluetooth heart-rate strap C0:FF:EE:00:00:01 (Polar H10 1234)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(work / "Vexa1.dat"), expected_record(bluez.played()));
    // The damaged ones are said to have been dropped.
    EXPECT_EQ(run.err.find("measurements were dropped") != std::string::npos, c.cut_short) << run.err;
    // Impossibly short intervals are left out of the record and said apart.
    EXPECT_EQ(run.err.find("RR intervals were shorter than 3 ms") != std::string::npos, c.too_short)
        << run.err;
    EXPECT_EQ(run.err.find("the strap's RR intervals look derived from its heart rate") != std::string::npos,
              c.derived)
        << run.err;
    EXPECT_NE(bluez.calls().find("Disconnect C0:FF:EE:00:00:01"), std::string::npos);
  }
}

TEST(BeatrecBle, SaysAChangeOfSkinContactOnceThenAtMostEvery5s) {
  // The contact comes and goes with each of the first 60 notifications,
  // 60 ms apart, and the recording takes 6.6 s: the first change is said,
  // then the other 59 in one line 5 s later.
  StandInBluez bluez(series("nsrdb-16265-seg171-normal.rr", "[1]") +
                     ", \"period_ms\": 60, \"delay_ms\": 500, \"flap_contact\": 60, " + kStrap);
  TempFolder work;
  const auto run = run_program(kBeatrec, {"--display=headless", "--sensor=ble"}, work.path(), "abc\n",
                               {{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> said;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("skin contact") != std::string::npos) said.push_back(line);
  }
  EXPECT_EQ(said, (std::vector<std::string>{
                      "beatrec: the strap reports no skin contact: moisten its electrodes and fit "
                      "it snugly",
                      "beatrec: the strap's skin contact changed 59 times since the last report; "
                      "now it has skin contact"}))
      << run.err;
  EXPECT_EQ(read_file(work / "Vexa1.dat"), expected_record(bluez.played()));
}

TEST(BeatrecBle, EndsEachFaultWithItsMessageAndNoRecord) {
  struct Case {
    const char* what;
    std::string parameters;  // empty: no BlueZ on the bus
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string fast = series("nsrdb-19140-seg086-fast.rr", "[3]");
  const Case cases[] = {
      {"no BlueZ", "", {"--sensor=ble"}, 2, "sudo systemctl start bluetooth"},
      {"virtual time",
       fast + ", " + kStrap,
       {"--sensor=ble", "--clock=virtual"},
       2,
       "--clock=virtual works only with the simulated sensor"},
      {"disconnects",
       fast + ", \"disconnect_after\": 20, " + kStrap,
       {"--sensor=ble"},
       3,
       "the strap disconnected"},
      {"no intervals", fast + ", \"no_rr\": true, " + kStrap, {"--sensor=ble"}, 3, "no RR intervals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInBluez bluez(c.parameters, !c.parameters.empty());
    TempFolder work;
    std::vector<std::string> args{"--display=headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run =
        run_program(kBeatrec, args, work.path(), "abc\n", {{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(entries(work.path().string()).empty());
    if (c.status == 3) {
      EXPECT_NE(bluez.calls().find("Disconnect"), std::string::npos);
    }
  }
}

TEST(BeatrecBle, AStrapThatDisconnectsOnTheReadinessScreenEndsItAtOnce) {
  // The strap goes about 1.6 s after the subscription, while the readiness
  // screen waits for ENTER. The key that comes 5 s later must find the
  // screen that says so, not the readiness screen, which would take it as
  // an end without a word of the strap.
  StandInBluez bluez(series("nsrdb-19140-seg086-fast.rr", "[1]") + ", \"disconnect_after\": 5, " + kStrap);
  TempFolder work;
  const auto run = run_program(
      "/bin/sh", {"-c", "(printf abc; sleep 5; printf x) | " + kBeatrec + " --display=headless --sensor=ble"},
      work.path(), "", {{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("the strap disconnected"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Пульсометр отключился"), std::string::npos) << run.out;
  EXPECT_TRUE(entries(work.path().string()).empty());
}

TEST(BeatrecBle, AnInterruptOnTheReadinessScreenLeavesTheStrapAsFound) {
  StandInBluez bluez(series("nsrdb-19140-seg086-fast.rr", "[1]") + ", " + kStrap);
  TempFolder work;
  // The pages pass and the readiness screen waits for ENTER, its input kept
  // open; Ctrl-C after 4 s. In the foreground, timeout sends its signal to
  // beatrec alone: otherwise a second copy goes to the whole process group,
  // and beatrec takes a second interrupt as a request to end at once.
  const std::string command =
      "(printf abc; sleep 6) | /usr/bin/timeout --foreground --preserve-status -s INT 4 " + kBeatrec +
      " --display=headless --sensor=ble";
  const auto run = run_program("/bin/sh", {"-c", command}, work.path(), "",
                               {{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string calls = bluez.calls();
  EXPECT_NE(calls.find("StopNotify"), std::string::npos) << calls;
  EXPECT_NE(calls.find("Disconnect C0:FF:EE:00:00:01"), std::string::npos) << calls;
  EXPECT_TRUE(entries(work.path().string()).empty());
}

#ifdef BEAT_XWIN
TEST(BeatrecBle, TheWindowsTitleTellsOfLostSkinContactAndClosingItLeavesTheStrapAsFound) {
  // Every notification says that the strap has no skin contact.
  StandInBluez bluez(series("nsrdb-19140-seg086-fast.rr", "[1]") + ", \"no_contact\": 1000000, " + kStrap);
  TempFolder work;
  const auto run = run_program(
      "/bin/bash",
      {BEAT_SOURCE_DIR "/tests/window/beatrec_ble_window_test.sh", kBeatrec, BEAT_XWIN,
       "Bluetooth heart-rate strap C0:FF:EE:00:00:01 (Polar H10 1234), notifications by StartNotify",
       BEAT_BINARY_DIR "/tests/window/out/beatrec_ble"},
      work.path(), "", {{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string calls = bluez.calls();
  EXPECT_NE(calls.find("StopNotify"), std::string::npos) << calls;
  EXPECT_NE(calls.find("Disconnect C0:FF:EE:00:00:01"), std::string::npos) << calls;
}
#endif

TEST(BeatrecBle, ListsTheStrapsInReach) {
  StandInBluez bluez(
      "\"devices\": [{\"address\": \"C0:FF:EE:00:00:01\", \"name\": \"Polar H10 1234\", "
      "\"in_reach_only\": true}, {\"address\": \"C0:FF:EE:00:00:02\", \"name\": \"Garmin HRM\", "
      "\"connected\": true}, {\"address\": \"AA:BB:CC:00:11:22\", \"name\": \"Phone\", "
      "\"heart_rate\": false}]");
  TempFolder work;
  const auto run = run_program(kBeatrec, {"--list-sensors"}, work.path(), "",
                               {{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "C0:FF:EE:00:00:01  Polar H10 1234\n"
            "C0:FF:EE:00:00:02  Garmin HRM  (connected)\n");
  EXPECT_NE(bluez.calls().find("StopDiscovery"), std::string::npos);
}

}  // namespace
