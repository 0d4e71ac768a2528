// beatrec recording from a serial pulse kit: the built program, headless
// and in real time, reading a pseudo-terminal on whose far end a stand-in
// board plays a real series as a kit prints it. The saved record must hold
// exactly the intervals sent, beats 5 to 104 of those sent after ENTER, and
// every fault must end with its message, its status and no record.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sensor/rr_file.h"
#include "tests/serial/standin_board.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::entries;
using testing_support::Finished;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::StandInBoard;
using testing_support::TempFolder;

const std::string kBeatrec = BEAT_BINARY_DIR "/recorder/beatrec";

std::vector<int> series(const char* file, size_t count = 120) {
  const std::vector<uint16_t> all = sensor::read_rr_file(BEAT_RR_DIR "/" + std::string(file));
  std::vector<int> intervals;
  for (size_t i = 0; i < count; ++i) intervals.push_back(all[i % all.size()]);
  return intervals;
}

// The record file that the played intervals must give: beats 5..104, each
// as sent, as "value, space, CR LF".
std::string expected_record(const std::vector<int>& played) {
  std::string text;
  for (size_t i = 4; i < 104; ++i) text += std::to_string(played[i]) + " \r\n";
  return text;
}

Finished record(const StandInBoard& board, const std::string& work, const std::string& suffix = "") {
  return run_program(kBeatrec, {"--display=headless", "--sensor=serial:" + board.device() + suffix}, work,
                     "abc\n");
}

TEST(BeatrecSerial, SavesExactlyTheKitsIntervals) {
  struct Case {
    const char* what;
    std::vector<int> played;
    bool visualizer;
    std::string suffix;
  };
  const Case cases[] = {
      {"the visualizer's lines, a resting rhythm", series("nsrdb-16265-seg171-normal.rr"), true, ""},
      {"one interval per line at 9600 baud, premature beats", series("mitdb-105-pvc-noise.rr"), false,
       ",9600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInBoard::Script script;
    script.pieces = c.visualizer ? StandInBoard::visualizer(c.played) : StandInBoard::plain(c.played);
    // Two lines of neither form among the beats are counted, not taken.
    script.pieces.insert(script.pieces.begin() + 30, "Heart beat!\r\n");
    script.pieces.insert(script.pieces.begin() + 60, "\xFE\xFF\r\n");
    StandInBoard board(script);
    TempFolder work;
    const Finished run = record(board, work.path(), c.suffix);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("pulse sensor: serial pulse kit on " + board.device() + " at " +
                           (c.suffix.empty() ? "115200" : "9600") + " baud"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(work / "Vexa1.dat"), expected_record(c.played));
    EXPECT_NE(run.err.find("2 of the kit's lines were neither the PulseSensor visualizer's (S, B, Q) "
                           "nor one interval per line, and were not taken as beats"),
              std::string::npos)
        << run.err;
  }
}

TEST(BeatrecSerial, EndsEachFaultOfTheKitWithItsMessageAndNoRecord) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool unplug;
    const char* message;
  };
  std::vector<std::string> beats = StandInBoard::visualizer(series("nsrdb-19140-seg086-fast.rr", 30));
  const auto then = [&beats](std::vector<std::string> more) {
    std::vector<std::string> pieces = beats;
    pieces.insert(pieces.end(), more.begin(), more.end());
    return pieces;
  };
  // What a kit at 9600 baud looks like to a port at 115200: bytes without
  // lines of either form.
  std::string noise;
  for (int i = 0; i < 4000; ++i) noise += static_cast<char>(0x80 | ((i * 37) & 0x7F));
  const Case cases[] = {
      {"unplugged", beats, true, "the kit was unplugged: the serial port "},
      {"only noise",
       {noise},
       false,
       "the kit sends only lines that are neither the PulseSensor visualizer's nor one interval "
       "per line, as at a wrong baud rate: set its sketch to 115200 baud, or name its rate with "
       "--sensor=serial:DEVICE,BAUD"},
      {"a signal but no beats",
       {"S500\r\nS510\r\nS505\r\n"},
       false,
       "the kit sends its signal but no beat for 5 s"},
      {"silent", {}, false, "the kit is silent: no beat for 5 s"},
      {"too short", then({"Q2\r\n"}), false,
       "the kit sent an interval of 2 ms, and a record holds only 3 to 32767 ms"},
      {"too long", then({"40000\r\n"}), false,
       "the kit sent an interval of 40000 ms, and a record holds only 3 to 32767 ms"},
      {"negative", then({"Q-800\r\n"}), false, "the kit sent an interval of -800 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInBoard board({.pieces = c.pieces, .unplug_after = c.unplug});
    TempFolder work;
    const Finished run = record(board, work.path());
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("the recording ended early and nothing was saved: " + std::string(c.message)),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("check the kit's USB cable and sensor"), std::string::npos) << run.err;
    EXPECT_TRUE(entries(work.path().string()).empty());
  }
}

TEST(BeatrecSerial, AKitUnpluggedOnTheReadinessScreenEndsItAtOnce) {
  // The kit goes about 2.6 s after the opening, while the readiness screen
  // waits for ENTER. The key that comes 5 s later must find the screen that
  // says so, not the readiness screen, which would take it as an end
  // without a word of the kit.
  StandInBoard board(
      {.pieces = StandInBoard::visualizer(series("nsrdb-19140-seg086-fast.rr", 5)), .unplug_after = true});
  TempFolder work;
  const Finished run = run_program("/bin/sh",
                                   {"-c", "(printf abc; sleep 5; printf x) | " + kBeatrec +
                                              " --display=headless --sensor=serial:" + board.device()},
                                   work.path(), "");
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("the sensor went away on the readiness screen and nothing was recorded: the "
                         "kit was unplugged: the serial port " +
                         board.device() + " went away"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Датчик отключён"), std::string::npos) << run.out;
  EXPECT_TRUE(entries(work.path().string()).empty());
}

// Faults of the port itself end before the first page, with status 2.
TEST(BeatrecSerial, SaysWhatIsWrongWithThePort) {
  TempFolder work;
  testing_support::write_file(work / "file", "Q800\r\n");
  std::filesystem::create_directory(work / "folder");
  struct Case {
    std::string device;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/ttyACM9-nowhere",
       "no serial port at /dev/ttyACM9-nowhere: plug in the pulse kit's board, "
       "or name its port with --sensor=serial:DEVICE (beatrec --list-sensors "
       "lists them)"},
      {"/dev/null",
       "/dev/null is no serial port (it has no line settings); name the pulse kit's "
       "port, such as /dev/ttyACM0 (beatrec --list-sensors lists them)"},
      {work / "file", work / "file" + " is no serial port (it is no device); name the pulse kit's "
                                      "port, such as /dev/ttyACM0 (beatrec --list-sensors lists them)"},
      {work / "folder", work / "folder" + " is no serial port (it is a folder); name the pulse "
                                          "kit's port, such as /dev/ttyACM0 (beatrec --list-sensors "
                                          "lists them)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const Finished run =
        run_program(kBeatrec, {"--display=headless", "--sensor=serial:" + c.device}, work.path(), "abc\n");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "beatrec: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
  // The file named is only looked at.
  EXPECT_EQ(read_file(work / "file"), "Q800\r\n");
}

// A port of the dialout group, opened by a user outside it: the message
// names the group and the line that adds the user to it.
TEST(BeatrecSerial, NamesTheGroupThatAPortNeeds) {
  StandInBoard board({});
  const group* dialout = ::getgrnam("dialout");
  const std::string group_name = dialout != nullptr ? "dialout" : "tty";
  std::vector<std::string> args = {"--display=headless", "--sensor=serial:" + board.device()};
  std::string program = kBeatrec;
  TempFolder work;
  if (::geteuid() == 0) {
    // Root may open any device; the run is then made as a user without
    // rights, if the machine lets it.
    if (dialout != nullptr) {
      ASSERT_EQ(::chown(board.device().c_str(), 0, dialout->gr_gid), 0);
    }
    ASSERT_EQ(::chmod(board.device().c_str(), 0660), 0);
    std::filesystem::permissions(work.path(), std::filesystem::perms::all);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", kBeatrec});
    program = "/usr/bin/setpriv";
    if (!std::filesystem::exists(program) ||
        run_program(program, {"--reuid=65534", "--regid=65534", "--clear-groups", kBeatrec, "--version"},
                    work.path(), "")
                .status != 0) {
      GTEST_SKIP() << "cannot run beatrec as a user without rights here";
    }
  } else {
    ASSERT_EQ(::chmod(board.device().c_str(), 0600), 0);
  }
  const Finished run = run_program(program, args, work.path(), "abc\n");
  EXPECT_EQ(run.status, 2) << run.err;
  if (::geteuid() == 0) {
    EXPECT_NE(run.err.find("no permission to read the serial port " + board.device() +
                           ", which belongs to the group '" + group_name +
                           "': add yourself to it with 'sudo usermod -aG " + group_name +
                           " $USER' and log in again"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(entries(work.path().string()).empty());
}

}  // namespace
