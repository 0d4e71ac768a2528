// The simulated sensor: its two lines as functions of its own time, how it
// moves virtual time, its faults, the RR files it reads and the choice of
// source from the --sensor option.

#include "sensor/rr_file.h"
#include "sensor/simulated.h"
#include "sensor/source.h"
#include "sensor/wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/options.h"
#include "platform/pc/clock.h"
#include "platform/ports/port.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::VirtualClock;
using sensor::SimulatedSensor;

constexpr uint8_t P = sensor::kPulseBit;
constexpr uint8_t C = sensor::kClockBit;

// The byte the sensor answers at sensor time `t_ns` (one read only).
uint8_t at(VirtualClock& clock, SimulatedSensor& sensor, int64_t t_ns) {
  clock.advance_ns(t_ns - clock.now_ns());
  return sensor.read_status();
}

// The clock's level by its definition: high in the first half of each period.
uint8_t clock_at(int64_t t_ns) { return t_ns % 977'000 < 488'500 ? C : 0; }

TEST(SimulatedSensor, PlaysEachBeatAsAThirdHighThenLowAgainstItsClock) {
  // Beat 1: 0..300 ms, high until 100 ms. Beat 2: 300..900 ms, high until
  // 500 ms. Then beat 1 again.
  struct Sample {
    int64_t t_ns;
    uint8_t pulse;
  };
  // Four samples a row, which clang-format would break into one a line.
  // clang-format off
  const std::vector<Sample> samples = {
      {0, P},           {488'499, P},     {488'500, P},     {976'999, P},
      {977'000, P},     {99'999'999, P},  {100'000'000, 0}, {299'999'999, 0},
      {300'000'000, P}, {499'999'999, P}, {500'000'000, 0}, {899'999'999, 0},
      {900'000'000, P}, {999'999'999, P}, {1'000'000'000, 0},
      {9'000'000'000, P},  // ten times round the series
  };
  // clang-format on
  for (const Sample& s : samples) {
    // A fresh sensor for each sample, read once at exactly that time.
    VirtualClock clock;
    SimulatedSensor sensor({300, 600}, "two beats", clock);
    EXPECT_EQ(at(clock, sensor, s.t_ns), s.pulse | clock_at(s.t_ns)) << "at " << s.t_ns << " ns";
  }
  EXPECT_EQ(clock_at(488'499), C);
  EXPECT_EQ(clock_at(488'500), 0);
}

TEST(SimulatedSensor, EachReadTakesOneMicrosecondOfVirtualTime) {
  VirtualClock clock;
  SimulatedSensor sensor({800}, "one beat", clock);
  for (int i = 0; i < 10; ++i) sensor.read_status();
  EXPECT_EQ(clock.now_ns(), 10 * SimulatedSensor::kReadStep_ns);
  EXPECT_EQ(SimulatedSensor::kReadStep_ns, 1000);
}

TEST(SimulatedSensor, FirstBeatStartsWhenTheSensorIsMade) {
  VirtualClock clock;
  clock.advance_ns(5'123'456'789);
  SimulatedSensor sensor({600}, "one beat", clock);
  EXPECT_EQ(sensor.read_status(), P | C);
  EXPECT_EQ(at(clock, sensor, 5'123'456'789 + 200'000'000), clock_at(200'000'000));
}

TEST(SimulatedSensor, FollowsTheRealClock) {
  platform::RealClock clock;
  // A 3 s beat is high for its first second: long enough that a descheduled
  // test still finds it high, while the clock's two levels both show up
  // within a millisecond of reads. The reads go on until both have shown,
  // for at most half a second, so that a test descheduled for a few
  // milliseconds on a busy machine still sees them.
  SimulatedSensor sensor({3000}, "slow", clock);
  bool saw_high = false, saw_low = false, pulse = true;
  const int64_t until = clock.now_ns() + 500'000'000;
  while (!(saw_high && saw_low) && clock.now_ns() < until) {
    const uint8_t s = sensor.read_status();
    (s & C ? saw_high : saw_low) = true;
    pulse = pulse && (s & P);
  }
  EXPECT_TRUE(saw_high);
  EXPECT_TRUE(saw_low);
  EXPECT_TRUE(pulse);
}

TEST(SimulatedSensor, LinesFreezeAtTheirFaultTimes) {
  VirtualClock clock;
  sensor::SensorFaults faults;
  faults.clock_stops_at_ns = 488'400;      // clock stays high
  faults.pulse_stops_at_ns = 150'000'000;  // pulse stays low
  SimulatedSensor sensor({300}, "faulty", clock, faults);
  EXPECT_EQ(at(clock, sensor, 0), P | C);
  EXPECT_EQ(at(clock, sensor, 600'000), P | C);
  EXPECT_EQ(at(clock, sensor, 99'000'000), P | C);
  EXPECT_EQ(at(clock, sensor, 300'000'000), C);  // beat 2 would be high here
  EXPECT_EQ(at(clock, sensor, 7'000'000'000), C);
}

TEST(SimulatedSensor, DescribesWhatItPlays) {
  VirtualClock clock;
  SimulatedSensor sensor({800, 900, 1000}, "rest.rr", clock);
  EXPECT_EQ(sensor.describe(), "simulated sensor playing rest.rr (3 intervals)");
}

TEST(SimulatedSensor, BuiltInSeriesIsTheNormalRecordOfTheDataFolder) {
  const auto from_file = sensor::read_rr_file(std::string(BEAT_RR_DIR) + "/nsrdb-16265-seg171-normal.rr");
  EXPECT_EQ(sensor::builtin_rr_series(), from_file);
  EXPECT_GE(sensor::builtin_rr_series().size(), 110u);
}

// A folder of test files, removed afterwards.
class RrFiles : public testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ / name;
    testing_support::write_file(path, bytes);
    return path;
  }
  testing_support::TempFolder folder_{"beat-rr"};
  const std::string dir_ = folder_.path().string();
};

TEST_F(RrFiles, ReadsIntervalsSkippingBlankAndCommentLines) {
  const std::string path = file("good.rr", "# subject 7\n800\r\n\n  900  \n\t# at rest\n1\n65535\n");
  EXPECT_EQ(sensor::read_rr_file(path), (std::vector<uint16_t>{800, 900, 1, 65535}));
}

TEST_F(RrFiles, RefusesBadFilesNamingTheLineAndWhy) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no such file
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"missing.rr", nullptr, "missing.rr: cannot read the file (No such file or directory)"},
      {"empty.rr", "", "empty.rr: no intervals in the file"},
      {"comments.rr", "# only\n\n# comments\n", "comments.rr: no intervals in the file"},
      {"abc.rr", "abc\n", "abc.rr:1: 'abc' is not a whole number of milliseconds from 1 to 65535"},
      {"zero.rr", "800\n0\n", "zero.rr:2: '0' is not a whole number"},
      {"big.rr", "# c\n800\n65536\n", "big.rr:3: '65536' is not a whole number"},
      {"negative.rr", "-5\n", "negative.rr:1: '-5' is not a whole number"},
      {"fraction.rr", "800\n\n12.5\n", "fraction.rr:3: '12.5' is not a whole number"},
      {"two.rr", "800 900\n", "two.rr:1: '800 900' is not a whole number"},
      {"control.rr", "8\x01\n", "control.rr:1: '8?' is not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.bytes ? file(c.name, c.bytes) : dir_ + "/" + c.name;
    try {
      sensor::read_rr_file(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(dir_ + "/", 0), 0u) << message;  // starts with the path
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
  }
  EXPECT_THROW(sensor::read_rr_file(dir_), std::runtime_error);  // a folder
}

// What is no series at all is refused before it is read whole: a file far
// larger than a day of beats, an endless line, UTF-16 text. A UTF-8 file
// that starts with a byte-order mark is read.
TEST_F(RrFiles, RefusesWhatIsNoSeriesAndReadsUtf8WithAMark) {
  std::string big;
  while (big.size() <= (size_t{4} << 20)) big += "800\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      // Each string is split where a character's bytes end; clang-format would break it up.
      // clang-format off
      {"utf16le.rr", std::string("\xFF\xFE" "8\0" "0\0" "0\0" "\n\0", 10), "utf16le.rr: the file is UTF-16 text"},
      {"utf16be.rr", std::string("\xFE\xFF" "\0" "8\0" "0\0" "0\0\n", 10), "utf16be.rr: the file is UTF-16 text"},
      // clang-format on
      {"long.rr", "800\n" + std::string(2000, '9') + "\n", "long.rr:2: the line is longer than 1024 bytes"},
      {"nul.rr", std::string(100000, '\0'), "nul.rr:1: the line is longer than 1024 bytes"},
      {"big.rr", big, "big.rr: larger than 4 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      sensor::read_rr_file(file(c.name, c.bytes));
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // The mark is a string of its own; clang-format would break the line up.
  // clang-format off
  EXPECT_EQ(sensor::read_rr_file(file("bom.rr", "\xEF\xBB\xBF" "800\r\n900\r\n")),
            (std::vector<uint16_t>{800, 900}));
  // clang-format on
}

// A user that cannot take intervals below a bound has them refused with
// their line.
TEST_F(RrFiles, IntervalsBelowTheShortestAreRefusedWithTheirLine) {
  const std::string path = file("short.rr", "# fast\n800\n3\n2\n");
  try {
    sensor::read_rr_file(path, 3);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), path + ":4: 2 ms is shorter than a recording can time (3 ms at least)");
  }
  EXPECT_EQ(sensor::read_rr_file(path, 2), (std::vector<uint16_t>{800, 3, 2}));
}

// --sensor as the options parser hands it over.
std::unique_ptr<sensor::Sensor> make(const std::string& sensor, platform::Clock& clock) {
  sensor::Choice choice;
  if (!sensor.empty()) choice = sensor::parse_choice(sensor).value();
  return sensor::make_sensor(choice, clock);
}

std::string port_error(const std::string& sensor, platform::Clock& clock) {
  try {
    make(sensor, clock);
  } catch (const platform::PortError& e) {
    return e.what();
  }
  return "no error";
}

// The simulated sensor takes from a file only what a recording can time:
// 3 ms up to 7500 ms, whose low two thirds still change the pulse line
// within the 5 s after which the recording takes the sensor for silent.
// Each message names the file, the line and that same range.
TEST_F(RrFiles, SimulatedSensorRefusesWhatARecordingCannotTime) {
  VirtualClock clock;
  struct Case {
    const char* name;
    const char* bytes;
    const char* expected;  // after the path; empty: accepted
  };
  const Case cases[] = {
      {"longest.rr", "800\n7500\n", ""},
      {"shortest.rr", "3\n", ""},
      {"too_long.rr", "800\n7501\n", ":2: 7501 ms is longer than a recording can time (7500 ms at most)"},
      {"far_too_long.rr", "# c\n65535\n",
       ":2: 65535 ms is longer than a recording can time (7500 ms at most)"},
      {"past_16_bits.rr", "65536\n", ":1: '65536' is not a whole number of milliseconds from 3 to 7500"},
      {"too_short.rr", "800\n2\n", ":2: 2 ms is shorter than a recording can time (3 ms at least)"},
      {"text.rr", "abc\n", ":1: 'abc' is not a whole number of milliseconds from 3 to 7500"},
      {"zero.rr", "0\n", ":1: '0' is not a whole number of milliseconds from 3 to 7500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name, c.bytes);
    try {
      make("sim:" + path, clock);
      EXPECT_STREQ(c.expected, "") << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), path + c.expected);
    }
  }
}

TEST_F(RrFiles, SourceFromTheSensorOption) {
  VirtualClock virtual_clock;
  platform::RealClock real_clock;
  EXPECT_EQ(make("sim", virtual_clock)->lines().describe(),
            "simulated sensor playing the built-in series nsrdb-16265-seg171-normal (336 intervals)");
  const std::string path = file("two.rr", "700\n800\n");
  EXPECT_EQ(make("sim:" + path, real_clock)->lines().describe(),
            "simulated sensor playing " + path + " (2 intervals)");
  EXPECT_THROW(make("sim:" + dir_ + "/none.rr", virtual_clock), std::runtime_error);

  // In virtual time the default is the simulated sensor, whatever the machine has.
  EXPECT_EQ(make("", virtual_clock)->lines().describe().rfind("simulated sensor", 0), 0u);
  if (!std::filesystem::exists("/dev/parport0")) {
    EXPECT_EQ(make("", real_clock)->lines().describe().rfind("simulated sensor", 0), 0u);
  }

  // A real port keeps real time.
  EXPECT_NE(port_error("parport", virtual_clock).find("--clock=virtual works only with"), std::string::npos);
  EXPECT_NE(port_error("ioport", virtual_clock).find("--clock=virtual works only with"), std::string::npos);
  EXPECT_NE(port_error("parport:" + dir_ + "/parport9", real_clock).find("no parallel port at " + dir_),
            std::string::npos);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(port_error("ioport:0x400", real_clock).find("0x400 is out of reach"), std::string::npos);
#endif
}

}  // namespace
