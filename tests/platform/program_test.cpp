// The program runner, run in this process with a tiny flow: what the
// command line leads to, every way a flow can end, and the console's
// mirror on standard output.

#include <dirent.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/program.h"
#include "platform/text/cp866.h"
#include "sensor/source.h"
#include "tests/platform/redirect.h"

namespace {

using platform::Options;
using platform::Pc;
using platform::Program;

// What one run left behind. The status starts at -1 and is replaced by what run_program() returns;
// flow_ran becomes true only when the runner really calls the flow.
struct Outcome {
  int status = -1;
  bool flow_ran = false;
  std::string out;
  std::string err;
};

// Runs `flow` as the program "probe" with the given arguments. Standard
// input is an empty pipe unless the test has put something else there.
Outcome run(std::vector<std::string> args, std::function<int(Pc&, const Options&)> flow,
            bool takes_sensor = false) {
  Outcome outcome;
  Program program;
  program.name = "probe";
  std::unique_ptr<sensor::Sensor> sensor;
  sensor::Choice choice;
  // Without takes_sensor the program declares no options of its own and no port, which is why
  // "--sensor=sim" is an unknown option in the test of unusable command lines.
  if (takes_sensor) {
    program.options = sensor::sensor_options(choice);
    // The choice is captured by reference, so it is read when the runner asks for the port, not
    // when this lambda is made. The sensor is owned by run() itself, which keeps the returned
    // reference valid for the whole call of run_program().
    program.make_port = [&sensor, &choice](const Options&,
                                           platform::Clock& clock) -> platform::StatusSource& {
      sensor = sensor::make_sensor(choice, clock);
      return sensor->lines();
    };
  }
  // The flag is set before the test's flow is entered, so a flow that leaves by an exception still
  // counts as run.
  program.flow = [&](Pc& pc, const Options& options) {
    outcome.flow_ran = true;
    return flow(pc, options);
  };
  // The name goes in first as argv[0], and the vector must not grow after the next loop has taken
  // pointers into its strings. The closing null is not counted: {"--help"} gives an argc of 2 and
  // an argv of 3 entries.
  args.insert(args.begin(), "probe");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The capture covers little more than the run itself, so the test framework's own output stays
  // out of the texts. Each text() call puts its descriptor back before the outcome is returned and
  // checked.
  redirect::Capture out(1);
  redirect::Capture err(2);
  outcome.status = platform::run_program(static_cast<int>(args.size()), argv.data(), program);
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

int returns_zero(Pc&, const Options&) { return 0; }

// Linux lists each thread of the process as a numbered entry in this directory; the dot test skips
// "." and "..". The result is 0 if the directory cannot be opened.
int thread_count() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++n;
    }
    closedir(dir);
  }
  return n;
}

// No test may find a display, so that the window backend is never tried here.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv(), since the pointer from getenv() need not stay valid
      // after the environment changes. An unset variable is kept as nullopt, distinct from one set
      // to an empty text.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // A variable that was unset before the test has nothing to put back.
      if (value) setenv(name.c_str(), value->c_str(), 1);
    }
  }
  // With the write end already closed, a read meets the end of input at once instead of waiting
  // for a terminal. A test may put its own pipe on top; being a local of the test body, that one
  // goes first and hands descriptor 0 back to this one.
  redirect::StdinPipe no_input_{""};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Runner, HelpAndVersionPrintAndEndWithoutRunningTheFlow) {
  const Outcome help = run({"--help"}, returns_zero);
  EXPECT_EQ(help.status, 0);
  EXPECT_FALSE(help.flow_ran);
  EXPECT_EQ(help.out, platform::usage("probe"));
  EXPECT_EQ(help.err, "");

  const Outcome version = run({"--version"}, returns_zero);
  EXPECT_EQ(version.status, 0);
  EXPECT_FALSE(version.flow_ran);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("probe ", 0), 0u);
  EXPECT_EQ(version.out.back(), '\n');
  // The first newline is also the last character, so exactly one line was printed.
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
}

// Everything that can be checked before the program starts is, with one
// clear line and status 2, and the flow never starts.
TEST_F(Runner, UnusableCommandLinesEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--bogus"}, "probe: unknown option '--bogus' (see 'probe --help')\n"},
      {{"--scale=0"},
       "probe: invalid value '0' for --scale (expected a whole number from 1 to 16) (see 'probe --help')\n"},
      {{"--sensor=sim"}, "probe: unknown option '--sensor' (see 'probe --help')\n"},
      {{"--drive-c=/nonexistent/c"}, "probe: --drive-c: '/nonexistent/c' is not a folder\n"},
      {{"--screenshot=/nonexistent/shot.png"},
       "probe: --screenshot: the folder '/nonexistent' does not exist\n"},
      {{"--screenshot=/nonexistent/"}, "probe: --screenshot: the folder '/nonexistent/' does not exist\n"},
      {{"--screenshot=/dev/null/"}, "probe: --screenshot: '/dev/null/' is not a folder\n"},
      // Only a picture's name is taken, in any letter case, so that a
      // record or a text named by mistake is never replaced.
      {{"--screenshot=/tmp/Vexa1.dat"},
       "probe: --screenshot: '/tmp/Vexa1.dat' is no picture file's name; give one that ends in "
       ".png, such as 'screen.png', or a folder\n"},
      {{"--screenshot=/tmp/screen.png.txt"},
       "probe: --screenshot: '/tmp/screen.png.txt' is no picture file's name; give one that ends "
       "in .png, such as 'screen.png', or a folder\n"},
      {{"--screenshot=/tmp/.PNG"},
       "probe: --screenshot: '/tmp/.PNG' is no picture file's name; give one that ends in .png, "
       "such as 'screen.png', or a folder\n"},
      {{"--screenshot=/dev/null/shot.png"}, "probe: --screenshot: '/dev/null' is not a folder\n"},
      // A name that a terminal would not show as itself is escaped.
      {{"--drive-c=/nonexistent/two\nlines\xff"},
       "probe: --drive-c: '/nonexistent/two\\nlines\\xFF' is not a folder\n"},
      {{"--display=headless", "--font-dir=/nonexistent/fonts"}, ""},  // the font's own message
      {{"--display=window"},
       "probe: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome o = run(c.args, returns_zero);
    EXPECT_EQ(o.status, platform::kUsageStatus);
    EXPECT_FALSE(o.flow_ran);
    EXPECT_EQ(o.out, "");
    // An empty expected text means that the wording is not fixed here; the message must still be a
    // single line that begins with the program's name.
    if (!c.err.empty()) {
      EXPECT_EQ(o.err, c.err);
    } else {
      EXPECT_EQ(o.err.rfind("probe: ", 0), 0u) << o.err;
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    }
  }
  // This run names no display, so the path is searched for anywhere in the error text rather than
  // compared with a whole message.
  EXPECT_NE(run({"--font-dir=/nonexistent/fonts"}, returns_zero).err.find("/nonexistent/fonts"),
            std::string::npos);
}

TEST_F(Runner, HeadlessRunsTheFlowWithTheOptionsAndLeavesNoThreadBehind) {
  // The count is compared with itself after the run, not with 1, because the test process may have
  // threads of its own.
  const int threads_before = thread_count();
  bool virtual_clock = false;
  const Outcome o = run({"--display=headless", "--clock=virtual"}, [&](Pc& pc, const Options& options) {
    virtual_clock = pc.clock().is_virtual() && options.clock == platform::ClockKind::virtual_time;
    // 5 differs from the 0, 1 and 2 that the runner gives by itself in these tests, so it can only
    // have come from the flow.
    return 5;
  });
  EXPECT_EQ(o.status, 5);
  EXPECT_TRUE(o.flow_ran);
  EXPECT_TRUE(virtual_clock);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(thread_count(), threads_before);
}

TEST_F(Runner, WithoutADisplayItRunsHeadlessAndSaysSo) {
  const Outcome o = run({}, returns_zero);
  EXPECT_TRUE(o.flow_ran);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "probe: no display; running headless\n");
}

// Every early end is status 0; only a failure is not, and it is told.
TEST_F(Runner, EveryWayTheFlowEndsGivesItsStatus) {
  struct Case {
    const char* name;
    std::function<int(Pc&, const Options&)> flow;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"window closed",
       [](Pc&, const Options&) -> int { throw platform::Closed(platform::CloseReason::window_closed); }, 0,
       ""},
      {"getch after the end of input", [](Pc& pc, const Options&) { return pc.getch() + 100; }, 0, ""},
      {"failure", [](Pc&, const Options&) -> int { throw std::runtime_error("disk full"); }, 1,
       "probe: disk full\n"},
      {"own status", [](Pc&, const Options&) { return 3; }, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run({"--display=headless", "--clock=virtual"}, c.flow);
    EXPECT_TRUE(o.flow_ran);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(Runner, KeysComeFromStandardInputAndTheConsoleGoesToStandardOutput) {
  // This pipe replaces the fixture's empty one until the test ends.
  redirect::StdinPipe input("д\n");
  std::vector<int> keys;
  const Outcome o = run({"--display=headless", "--clock=virtual"}, [&](Pc& pc, const Options&) {
    // The text goes in as CP866 and is expected on standard output as UTF-8, so the mirror has to
    // convert it back.
    pc.printf(platform::cp866("Привет, %d%%\n"), 5);
    keys.push_back(pc.getch());
    keys.push_back(pc.getch());
    return 0;
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Привет, 5%\n");
  // The letter arrives as two UTF-8 bytes but is one key, 0xA4 in CP866; the newline arrives as
  // 13, the code of Enter.
  EXPECT_EQ(keys, (std::vector<int>{0xA4, 13}));
}

TEST_F(Runner, ASensorThatCannotBeOpenedEndsWithStatusTwo) {
  // The option itself is known here, as the last argument adds the sensor's options; it is the
  // file that cannot be opened.
  const Outcome bad = run({"--display=headless", "--sensor=sim:/nonexistent/rr.txt"}, returns_zero, true);
  EXPECT_EQ(bad.status, platform::kUsageStatus);
  EXPECT_FALSE(bad.flow_ran);
  EXPECT_EQ(bad.err.rfind("probe: ", 0), 0u) << bad.err;

  // The counter lives outside the flow, so it still tells how far the reads got if one of them
  // ends the flow early.
  int reads = 0;
  const Outcome good = run(
      {"--display=headless", "--clock=virtual", "--sensor=sim"},
      [&](Pc& pc, const Options&) {
        for (; reads < 1000; ++reads) pc.inport(platform::kStatusRegister);
        return 0;
      },
      true);
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(reads, 1000);
}

}  // namespace
