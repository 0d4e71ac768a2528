// The platform's command line, the same in beatrec and beatview: what each
// option sets, and the one line that a wrong argument gets. The options of
// beatrec's own are tested in tests/recorder/options_test.cpp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "platform/host/options.h"

namespace {

using platform::ClockKind;
using platform::DisplayKind;
using platform::Options;
using platform::parse_options;

// The vector passed to parse_options holds the arguments alone, without the program's name, so an
// empty one is a bare call.
TEST(Options, NoArgumentsGiveTheDefaults) {
  const base::Result<Options> result = parse_options({});
  // An ASSERT leaves the test at once, so value() is not called on a result that holds an error.
  ASSERT_TRUE(result.ok());
  const Options& o = result.value();
  EXPECT_EQ(o.display, DisplayKind::automatic);
  // Zero lies outside the 1 to 16 that --scale accepts, so it can only mean that the option was
  // not given.
  EXPECT_EQ(o.scale, 0);
  EXPECT_EQ(o.screenshot, "");
  EXPECT_EQ(o.drive_c, "");
  EXPECT_EQ(o.font_dir, "/usr/share/consolefonts");
  EXPECT_EQ(o.clock, ClockKind::real);
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.version);
}

// Each case looks at the fields its own arguments set; the defaults of the others are checked in
// the test above.
TEST(Options, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
    // A plain function pointer is enough because the lambdas capture nothing. One that captured
    // would not convert, and the table would not compile.
    bool (*check)(const Options&);
  };
  const Case cases[] = {
      {{"--display=window"}, [](const Options& o) { return o.display == DisplayKind::window; }},
      {{"--display=headless"}, [](const Options& o) { return o.display == DisplayKind::headless; }},
      {{"--scale=1"}, [](const Options& o) { return o.scale == 1; }},
      {{"--scale=16"}, [](const Options& o) { return o.scale == 16; }},
      {{"--scale=2", "--scale=3"}, [](const Options& o) { return o.scale == 3; }},  // last wins
      {{"--screenshot=out/shot.png"}, [](const Options& o) { return o.screenshot == "out/shot.png"; }},
      {{"--drive-c=/tmp/c drive"}, [](const Options& o) { return o.drive_c == "/tmp/c drive"; }},
      {{"--font-dir=fonts"}, [](const Options& o) { return o.font_dir == "fonts"; }},
      {{"--clock=virtual"}, [](const Options& o) { return o.clock == ClockKind::virtual_time; }},
      {{"--clock=real"}, [](const Options& o) { return o.clock == ClockKind::real; }},
      // A value may also follow as the next argument.
      {{"--display", "headless"}, [](const Options& o) { return o.display == DisplayKind::headless; }},
      {{"--scale", "4", "--drive-c", "c"}, [](const Options& o) { return o.scale == 4 && o.drive_c == "c"; }},
      {{"--help"}, [](const Options& o) { return o.help; }},
      {{"-h"}, [](const Options& o) { return o.help; }},
      {{"--version"}, [](const Options& o) { return o.version; }},
      {{"-V"}, [](const Options& o) { return o.version; }},
  };
  for (const Case& c : cases) {
    // front() needs at least one argument in each case. Where there are several, the trace shows
    // the first: "--scale=2" for the case that ends up with 3.
    SCOPED_TRACE(c.args.front());
    const base::Result<Options> result = parse_options(c.args);
    // A refused case ends the whole test, and the cases after it are not run; a failed check on
    // the next line lets the loop go on.
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_TRUE(c.check(result.value()));
  }
}

// Messages are compared whole, so a change to a wording, a range or a list of choices must be made
// in this table too.
TEST(Options, BadCommandLinesGetOneLineNamingTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-hV"}, "unknown option '-hV'"},
      {{"--"}, "unknown option '--'"},
      {{"record.dat"}, "unexpected argument 'record.dat'"},
      {{"--display=headless", "extra"}, "unexpected argument 'extra'"},
      {{"--display"}, "option '--display' needs a value: --display=..."},
      {{"--display=tty"}, "invalid value 'tty' for --display (expected window or headless)"},
      {{"--display="}, "invalid value '' for --display (expected window or headless)"},
      {{"--scale=0"}, "invalid value '0' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=17"}, "invalid value '17' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=2x"}, "invalid value '2x' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=-1"}, "invalid value '-1' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=0x2"}, "invalid value '0x2' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=99999999999999999999"},
       "invalid value '99999999999999999999' for --scale (expected a whole number from 1 to 16)"},
      {{"--clock=fast"}, "invalid value 'fast' for --clock (expected real or virtual)"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--version=1"}, "option '--version' takes no value"},
      {{"--screenshot="}, "option '--screenshot' needs a non-empty value"},
      {{"--drive-c="}, "option '--drive-c' needs a non-empty value"},
      {{"--font-dir="}, "option '--font-dir' needs a non-empty value"},
      // A program without a sensor does not know the option at all.
      {{"--sensor=sim"}, "unknown option '--sensor'"},
      {{"--sensor"}, "unknown option '--sensor'"},
      {{"--records"}, "unknown option '--records'"},

  };
  for (const Case& c : cases) {
    // The last argument is the one at fault in every case: with "--display=headless" and "extra",
    // the first is good and the trace shows "extra".
    SCOPED_TRACE(c.args.back());
    const base::Result<Options> result = parse_options(c.args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text, c.error);
  }
}

TEST(Options, UsageHasOneLinePerOptionAndTheProgramsOwnOnlyWhereGiven) {
  // One option with a value and one without. "list" leaves its kind of value at the default, and
  // is expected as a bare "--list" in the text.
  const std::vector<base::Option> own = {{.name = "port",
                                          .value = base::Option::Value::required,
                                          .value_name = "DEV",
                                          .help = "the program's own"},
                                         {.name = "list", .help = "its own too"}};
  const std::string with =
      platform::usage("beatrec", {.about = "records heartbeats", .keys = "  ENTER  starts\n"}, own);
  // Made after the call with the program's own options, so the check for "--port" further down
  // also shows that nothing of them is kept from one call to the next.
  const std::string without = platform::usage("beatview");
  // The line on what the program does comes first, the keys last.
  EXPECT_EQ(with.rfind("beatrec: records heartbeats\n\nUsage: beatrec", 0), 0u) << with;
  EXPECT_NE(with.find("\n\nKeys:\n  ENTER  starts\n"), std::string::npos) << with;
  // With position 0, rfind can match only at the very start, so this means "begins with". No
  // description was given, and so the usage line itself comes first.
  EXPECT_EQ(without.rfind("Usage: beatview", 0), 0u);
  EXPECT_EQ(without.find("Keys:"), std::string::npos);
  for (const char* option :
       {"--display=window|headless", "--scale=N", "--screenshot=FILE.png", "--drive-c=DIR", "--font-dir=DIR",
        "--clock=real|virtual", "-h, --help", "-V, --version"}) {
    SCOPED_TRACE(option);
    // The newline and two spaces tie the option to the start of its line, and the space after it
    // makes the match end there: "--scale=N" would not be found in "--scale=NUM".
    EXPECT_NE(with.find("\n  " + std::string(option) + " "), std::string::npos);
    EXPECT_NE(without.find("\n  " + std::string(option) + " "), std::string::npos);
  }
  // The program's own lines stand among the platform's, before --clock.
  EXPECT_LT(with.find("\n  --font-dir="), with.find("\n  --port=DEV "));
  // find gives npos, the largest value, for a text that is missing, so a lost --list fails here.
  // That --clock is present was checked in the loop above.
  EXPECT_LT(with.find("\n  --list "), with.find("\n  --clock="));
  EXPECT_EQ(without.find("--port"), std::string::npos);
  // --clock says what it times: only the delays, unless the program names
  // more.
  EXPECT_NE(without.find("\n  --clock=real|virtual       time base of the delays (default: real)\n"),
            std::string::npos)
      << without;
  // The text in .clocked takes the place of the words "the delays" rather than being added to
  // them, so a program that names more has to repeat them.
  const std::string simulated =
      platform::usage("beatrec", {.about = "", .clocked = "the delays and the simulated sensor", .keys = ""});
  EXPECT_NE(simulated.find("time base of the delays and the simulated sensor (default: real)\n"),
            std::string::npos)
      << simulated;
  // One line each: every option line starts with two spaces and a dash.
  std::istringstream lines(with);
  int option_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) == 0) ++option_lines;
  }
  // The eight options of the loop above, plus --port and --list. The line under "Keys:" also
  // starts with two spaces, but has no dash and is not counted.
  EXPECT_EQ(option_lines, 10);
}

// The environment belongs to the whole process, so a HOME changed by one test would be seen by
// those that run after it. The fixture puts back what it found.
class DriveC : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv returns null for an unset variable, which a string cannot be made from. The value is
    // copied because a later setenv may overwrite what the pointer refers to.
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      // The last argument lets setenv replace a value that the test left behind; with 0 that value
      // would stay.
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  // Empty means that HOME was not set at all, which is not the same as set to "": the first is
  // restored with unsetenv, the second with setenv.
  std::optional<std::string> saved_;
};

TEST_F(DriveC, OptionThenHomeThenThePasswordDatabase) {
  Options o;
  o.drive_c = "/srv/lab";
  EXPECT_EQ(platform::drive_c_folder(o), "/srv/lab");
  // An empty drive_c counts as not given, which is also its default, so the choice falls to HOME.
  o.drive_c.clear();
  setenv("HOME", "/home/student", 1);
  EXPECT_EQ(platform::drive_c_folder(o), "/home/student");
  unsetenv("HOME");
  // With neither the option nor HOME, the folder depends on who runs the test, so only its being
  // there can be checked.
  EXPECT_FALSE(platform::drive_c_folder(o).empty());
}

}  // namespace
