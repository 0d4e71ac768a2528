// The command line of both programs: what each option sets, and the one
// line that a wrong argument gets.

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
using platform::PortChoice;
using Kind = platform::PortChoice::Kind;

PortChoice choice(Kind kind, std::string path = "", int address = 0x379) {
  PortChoice c;
  c.kind = kind;
  c.path = std::move(path);
  c.address = address;
  return c;
}

TEST(Options, NoArgumentsGiveTheDefaults) {
  const auto result = parse_options({}, true);
  ASSERT_TRUE(result.options);
  const Options& o = *result.options;
  EXPECT_EQ(o.display, DisplayKind::automatic);
  EXPECT_EQ(o.scale, 0);
  EXPECT_EQ(o.screenshot, "");
  EXPECT_EQ(o.drive_c, "");
  EXPECT_EQ(o.font_dir, "/usr/share/consolefonts");
  EXPECT_EQ(o.sensor, PortChoice{});
  EXPECT_EQ(o.clock, ClockKind::real);
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.version);
}

TEST(Options, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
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
      {{"--sensor=parport"}, [](const Options& o) { return o.sensor == choice(Kind::parport); }},
      {{"--sensor=parport:/dev/parport1"},
       [](const Options& o) { return o.sensor == choice(Kind::parport, "/dev/parport1"); }},
      {{"--sensor=ioport"}, [](const Options& o) { return o.sensor == choice(Kind::ioport, "", 0x379); }},
      {{"--sensor=ioport:0x379"},
       [](const Options& o) { return o.sensor == choice(Kind::ioport, "", 0x379); }},
      {{"--sensor=ioport:889"}, [](const Options& o) { return o.sensor == choice(Kind::ioport, "", 889); }},
      {{"--sensor=ioport:0XFFFF"},
       [](const Options& o) { return o.sensor == choice(Kind::ioport, "", 0xFFFF); }},
      {{"--sensor=sim"}, [](const Options& o) { return o.sensor == choice(Kind::simulated); }},
      {{"--sensor=sim:rr/a b.txt"},
       [](const Options& o) { return o.sensor == choice(Kind::simulated, "rr/a b.txt"); }},
      {{"--sensor=sim:C:x"}, [](const Options& o) { return o.sensor == choice(Kind::simulated, "C:x"); }},
      {{"--sensor=ble"}, [](const Options& o) { return o.sensor == choice(Kind::bluetooth); }},
      {{"--sensor=serial"},
       [](const Options& o) { return o.sensor == choice(Kind::serial) && o.sensor.baud == 115200; }},
      {{"--sensor=serial:/dev/ttyUSB0"},
       [](const Options& o) { return o.sensor == choice(Kind::serial, "/dev/ttyUSB0"); }},
      {{"--sensor=serial:/dev/serial/by-id/usb-Arduino_Uno-if00,9600"},
       [](const Options& o) {
         return o.sensor.kind == Kind::serial && o.sensor.baud == 9600 &&
                o.sensor.path == "/dev/serial/by-id/usb-Arduino_Uno-if00";
       }},
      {{"--sensor=ble:c0:FF:ee:00:00:01"},
       [](const Options& o) { return o.sensor == choice(Kind::bluetooth, "c0:FF:ee:00:00:01"); }},
      {{"--help"}, [](const Options& o) { return o.help; }},
      {{"-h"}, [](const Options& o) { return o.help; }},
      {{"--version"}, [](const Options& o) { return o.version; }},
      {{"-V"}, [](const Options& o) { return o.version; }},
      {{"--records"}, [](const Options& o) { return o.records == ""; }},
      {{"--records=/srv/lab records"}, [](const Options& o) { return o.records == "/srv/lab records"; }},
      {{"--display=headless", "--clock=virtual", "--sensor=sim", "--screenshot=s.png"},
       [](const Options& o) {
         return o.display == DisplayKind::headless && o.clock == ClockKind::virtual_time &&
                o.sensor == choice(Kind::simulated) && o.screenshot == "s.png";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto result = parse_options(c.args, true);
    ASSERT_TRUE(result.options) << result.error;
    EXPECT_TRUE(c.check(*result.options));
    EXPECT_EQ(result.error, "");
  }
}

TEST(Options, BadCommandLinesGetOneLineNamingTheProblem) {
  struct Case {
    std::vector<std::string> args;
    bool reads_port;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus"}, true, "unknown option '--bogus'"},
      {{"-x"}, true, "unknown option '-x'"},
      {{"-hV"}, true, "unknown option '-hV'"},
      {{"--records="}, true, "option '--records' needs a non-empty value"},
      {{"--"}, true, "unknown option '--'"},
      {{"record.dat"}, true, "unexpected argument 'record.dat'"},
      {{"--display=headless", "extra"}, true, "unexpected argument 'extra'"},
      {{"--display"}, true, "option '--display' needs a value: --display=..."},
      {{"--display=tty"}, true, "invalid value 'tty' for --display (expected window or headless)"},
      {{"--display="}, true, "invalid value '' for --display (expected window or headless)"},
      {{"--scale=0"}, true, "invalid value '0' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=17"}, true, "invalid value '17' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=2x"}, true, "invalid value '2x' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=-1"}, true, "invalid value '-1' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=0x2"}, true, "invalid value '0x2' for --scale (expected a whole number from 1 to 16)"},
      {{"--scale=99999999999999999999"},
       true,
       "invalid value '99999999999999999999' for --scale (expected a whole number from 1 to 16)"},
      {{"--clock=fast"}, true, "invalid value 'fast' for --clock (expected real or virtual)"},
      {{"--help=yes"}, true, "option '--help' takes no value"},
      {{"--version=1"}, true, "option '--version' takes no value"},
      {{"--screenshot="}, true, "option '--screenshot' needs a non-empty value"},
      {{"--drive-c="}, true, "option '--drive-c' needs a non-empty value"},
      {{"--font-dir="}, true, "option '--font-dir' needs a non-empty value"},
      // Each case is one line, however long, so that the messages read as a list.
      // clang-format off
      {{"--sensor=lpt"}, true, "invalid value 'lpt' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=sim:"}, true, "invalid value 'sim:' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=parport:"}, true, "invalid value 'parport:' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ioport:0x"}, true, "invalid value 'ioport:0x' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ioport:0x10000"}, true, "invalid value 'ioport:0x10000' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ioport:37g"}, true, "invalid value 'ioport:37g' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ble:C0:FF:EE:00:00"}, true, "invalid value 'ble:C0:FF:EE:00:00' for --sensor (expected ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01)"},
      {{"--sensor=ble:C0-FF-EE-00-00-01"}, true, "invalid value 'ble:C0-FF-EE-00-00-01' for --sensor (expected ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01)"},
      {{"--sensor=serial:"}, true, "invalid value 'serial:' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor=serial:/dev/ttyUSB0,12345"}, true, "invalid value 'serial:/dev/ttyUSB0,12345' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor=serial:/dev/ttyUSB0,"}, true, "invalid value 'serial:/dev/ttyUSB0,' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor=serial:,9600"}, true, "invalid value 'serial:,9600' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor"}, true, "option '--sensor' needs a value: --sensor=..."},
      {{"--sensor="}, true, "invalid value '' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=foo"}, true, "invalid value 'foo' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ble:"}, true, "invalid value 'ble:' for --sensor (expected ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01)"},
      // clang-format on
      // A program without a sensor does not know the option at all.
      {{"--sensor=sim"}, false, "unknown option '--sensor'"},
      {{"--sensor"}, false, "unknown option '--sensor'"},
      {{"--records"}, false, "unknown option '--records'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto result = parse_options(c.args, c.reads_port);
    EXPECT_FALSE(result.options);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(Options, UsageHasOneLinePerOptionAndTheProgramsOwnOnlyWhereGiven) {
  const std::string with = platform::usage(
      "beatrec",
      {.about = "records heartbeats",
       .options =
           "  --port=DEV                 the program's own\n  --list                     its own too\n",
       .keys = "  ENTER  starts\n"});
  const std::string without = platform::usage("beatview");
  // The line on what the program does comes first, the keys last.
  EXPECT_EQ(with.rfind("beatrec: records heartbeats\n\nUsage: beatrec", 0), 0u) << with;
  EXPECT_NE(with.find("\n\nKeys:\n  ENTER  starts\n"), std::string::npos) << with;
  EXPECT_EQ(without.rfind("Usage: beatview", 0), 0u);
  EXPECT_EQ(without.find("Keys:"), std::string::npos);
  for (const char* option :
       {"--display=window|headless", "--scale=N", "--screenshot=FILE.png", "--drive-c=DIR", "--font-dir=DIR",
        "--clock=real|virtual", "-h, --help", "-V, --version"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(with.find("\n  " + std::string(option) + " "), std::string::npos);
    EXPECT_NE(without.find("\n  " + std::string(option) + " "), std::string::npos);
  }
  // The program's own lines stand among the platform's, before --clock.
  EXPECT_LT(with.find("\n  --font-dir="), with.find("\n  --port=DEV "));
  EXPECT_LT(with.find("\n  --list "), with.find("\n  --clock="));
  EXPECT_EQ(without.find("--port"), std::string::npos);
  // --clock says what it times: only the delays, unless the program names
  // more.
  EXPECT_NE(without.find("\n  --clock=real|virtual       time base of the delays (default: real)\n"),
            std::string::npos)
      << without;
  const std::string simulated = platform::usage(
      "beatrec", {.about = "", .options = "", .clocked = "the delays and the simulated sensor", .keys = ""});
  EXPECT_NE(simulated.find("time base of the delays and the simulated sensor (default: real)\n"),
            std::string::npos)
      << simulated;
  // One line each: every option line starts with two spaces and a dash.
  std::istringstream lines(with);
  int option_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) == 0) ++option_lines;
  }
  EXPECT_EQ(option_lines, 10);
}

class DriveC : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(DriveC, OptionThenHomeThenThePasswordDatabase) {
  Options o;
  o.drive_c = "/srv/lab";
  EXPECT_EQ(platform::drive_c_folder(o), "/srv/lab");
  o.drive_c.clear();
  setenv("HOME", "/home/student", 1);
  EXPECT_EQ(platform::drive_c_folder(o), "/home/student");
  unsetenv("HOME");
  EXPECT_FALSE(platform::drive_c_folder(o).empty());
}

}  // namespace
