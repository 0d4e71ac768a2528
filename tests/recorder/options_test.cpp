// beatrec's own options among the platform's: which sensor --sensor
// chooses and where --records saves, and the one line that a wrong value
// gets.

#include "recorder/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/options.h"

namespace {

using platform::ClockKind;
using platform::DisplayKind;
using Choice = sensor::Choice;
using Kind = sensor::Choice::Kind;

// Builds the expected value for the cases below. It sets the kind, path and address only, so the
// baud rate stays at the default of Choice and a test that cares about it must check that field
// itself.
Choice choice(Kind kind, std::string path = "", int address = 0x379) {
  Choice c;
  c.kind = kind;
  c.path = std::move(path);
  c.address = address;
  return c;
}

// What beatrec's command line gives: the platform's options and its own.
struct Parsed {
  // Starts as an error, so a Parsed that parse() had not filled in would fail the ok() checks
  // instead of passing for a good command line.
  base::Result<platform::Options> platform = base::Error::from_text("not parsed");
  recorder::Options own;
};

// The results come back by two ways: the platform's options, or the error, in the returned Result,
// and the recorder's values through parsed.own, which the option table is given to write to. The
// table is a temporary of that one statement, so nothing still uses the local own when parsed is
// returned.
Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  parsed.platform = platform::parse_options(args, recorder::option_table(parsed.own));
  return parsed;
}

TEST(RecorderOptions, NoArgumentsGiveTheDefaults) {
  const Parsed parsed = parse({});
  ASSERT_TRUE(parsed.platform.ok());
  EXPECT_EQ(parsed.own.sensor, Choice{});
  // Without --records there is no value at all, which differs from the empty string that a bare
  // --records gives in the next test.
  EXPECT_EQ(parsed.own.records, std::nullopt);
}

TEST(RecorderOptions, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
    // A plain function pointer, so each case's lambda must capture nothing and spell out its
    // expected values itself.
    bool (*check)(const recorder::Options&);
  };
  // The address cases cover a hexadecimal and a decimal spelling of the same number (0x379 is
  // 3*256 + 7*16 + 9 = 889), the upper-case 0X prefix, and 0xFFFF, the highest address accepted
  // here. In "sim:C:x" only the first colon separates the kind from its value, so the path keeps
  // its own colon. The value of --sensor may also be the next argument, while a bare --records
  // stands alone and gives an empty string.
  const Case cases[] = {
      {{"--sensor=parport"}, [](const recorder::Options& o) { return o.sensor == choice(Kind::parport); }},
      {{"--sensor=parport:/dev/parport1"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::parport, "/dev/parport1"); }},
      {{"--sensor=ioport"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::ioport, "", 0x379); }},
      {{"--sensor=ioport:0x379"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::ioport, "", 0x379); }},
      {{"--sensor=ioport:889"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::ioport, "", 889); }},
      {{"--sensor=ioport:0XFFFF"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::ioport, "", 0xFFFF); }},
      {{"--sensor=sim"}, [](const recorder::Options& o) { return o.sensor == choice(Kind::simulated); }},
      {{"--sensor=sim:rr/a b.txt"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::simulated, "rr/a b.txt"); }},
      {{"--sensor=sim:C:x"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::simulated, "C:x"); }},
      {{"--sensor=ble"}, [](const recorder::Options& o) { return o.sensor == choice(Kind::bluetooth); }},
      {{"--sensor=serial"},
       [](const recorder::Options& o) {
         // The rate is tested apart because choice() does not set it; the number pins the default
         // for a device given without a rate.
         return o.sensor == choice(Kind::serial) && o.sensor.baud == 115200;
       }},
      {{"--sensor=serial:/dev/ttyUSB0"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::serial, "/dev/ttyUSB0"); }},
      {{"--sensor=serial:/dev/serial/by-id/usb-Arduino_Uno-if00,9600"},
       [](const recorder::Options& o) {
         // The fields are compared one by one, since choice() takes no rate. The comma ends the
         // path, and what follows it is read as the rate.
         return o.sensor.kind == Kind::serial && o.sensor.baud == 9600 &&
                o.sensor.path == "/dev/serial/by-id/usb-Arduino_Uno-if00";
       }},
      {{"--sensor=ble:c0:FF:ee:00:00:01"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::bluetooth, "c0:FF:ee:00:00:01"); }},
      {{"--sensor", "sim:rr.txt"},
       [](const recorder::Options& o) { return o.sensor == choice(Kind::simulated, "rr.txt"); }},
      {{"--records"}, [](const recorder::Options& o) { return o.records == ""; }},
      {{"--records=/srv/lab records"},
       [](const recorder::Options& o) { return o.records == "/srv/lab records"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Parsed parsed = parse(c.args);
    // ASSERT ends the whole test at the first case that does not parse, since its options would
    // mean nothing; a failed check below lets the later cases run. The error is read only when the
    // assertion fails.
    ASSERT_TRUE(parsed.platform.ok()) << parsed.platform.error().text;
    EXPECT_TRUE(c.check(parsed.own));
  }
  // The recorder's options stand among the platform's.
  const Parsed mixed = parse({"--display=headless", "--clock=virtual", "--sensor=sim", "--screenshot=s.png"});
  ASSERT_TRUE(mixed.platform.ok()) << mixed.platform.error().text;
  // Refers into mixed, which must therefore outlive p.
  const platform::Options& p = mixed.platform.value();
  EXPECT_TRUE(p.display == DisplayKind::headless && p.clock == ClockKind::virtual_time &&
              mixed.own.sensor == choice(Kind::simulated) && p.screenshot == "s.png");
}

TEST(RecorderOptions, BadCommandLinesGetOneLineNamingTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The expected texts are whole messages, so a new sensor kind or baud rate in the wording has to
  // be repeated in each case that quotes the list. Wrong ble and serial values get a hint for
  // their own kind, the others the general list. 0x10000 is one above the highest address accepted
  // in the test before, and 12345 is a number but not a listed rate. A bare --sensor with nothing
  // after it lacks a value, whereas "--sensor=" has an empty one, and the messages differ.
  const Case cases[] = {
      {{"--records="}, "option '--records' needs a non-empty value"},
      // --records takes its folder only after "=", so that the next
      // argument is never a folder by surprise.
      {{"--records", "lab"}, "unexpected argument 'lab'"},
      // Each case is one line, however long, so that the messages read as a list.
      // clang-format off
      {{"--sensor=lpt"}, "invalid value 'lpt' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=sim:"}, "invalid value 'sim:' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=parport:"}, "invalid value 'parport:' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ioport:0x"}, "invalid value 'ioport:0x' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ioport:0x10000"}, "invalid value 'ioport:0x10000' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ioport:37g"}, "invalid value 'ioport:37g' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ble:C0:FF:EE:00:00"}, "invalid value 'ble:C0:FF:EE:00:00' for --sensor (expected ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01)"},
      {{"--sensor=ble:C0-FF-EE-00-00-01"}, "invalid value 'ble:C0-FF-EE-00-00-01' for --sensor (expected ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01)"},
      {{"--sensor=serial:"}, "invalid value 'serial:' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor=serial:/dev/ttyUSB0,12345"}, "invalid value 'serial:/dev/ttyUSB0,12345' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor=serial:/dev/ttyUSB0,"}, "invalid value 'serial:/dev/ttyUSB0,' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor=serial:,9600"}, "invalid value 'serial:,9600' for --sensor (expected serial:DEVICE or serial:DEVICE,BAUD with a baud rate of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 921600, 1000000, 2000000)"},
      {{"--sensor"}, "option '--sensor' needs a value: --sensor=..."},
      {{"--sensor="}, "invalid value '' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=foo"}, "invalid value 'foo' for --sensor (expected parport[:DEV], ioport[:ADDR], sim[:FILE], ble[:ADDRESS] or serial[:DEVICE[,BAUD]])"},
      {{"--sensor=ble:"}, "invalid value 'ble:' for --sensor (expected ble:ADDRESS with a Bluetooth address such as C0:FF:EE:00:00:01)"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Named by the last argument, as in {"--records", "lab"} it is the second one that is refused.
    SCOPED_TRACE(c.args.back());
    const Parsed parsed = parse(c.args);
    // Must hold before the next line, which reads the error that only a failed parse has.
    ASSERT_FALSE(parsed.platform.ok());
    EXPECT_EQ(parsed.platform.error().text, c.error);
  }
}

}  // namespace
