// The recording and the conversion, in virtual time. A beat script with
// exact clock periods checks the counting rule, the countdown, where a key
// is noticed, and the early ends; the simulated sensor playing real RR
// series checks that the whole chain reproduces the intervals it was fed.

#include "recorder/acquisition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/series.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "sensor/beat_source.h"
#include "sensor/rr_file.h"
#include "sensor/simulated.h"
#include "tests/recorder/beat_script.h"
#include "tests/recorder/recording_end.h"
#include "tests/support/test_pc.h"

namespace {

using recorder_testing::end_of;
using recorder_testing::screen_of;
using recorder_testing::text_of;

using recorder::Acquisition;
using recorder::RecordingEnd;
using recorder_testing::BeatPeriods;
using recorder_testing::BeatScript;
using testing_support::TestPc;

// A test PC with a beat script as its port.
struct Rig {
  explicit Rig(std::unique_ptr<BeatScript> s) : script(s.get()), t(std::move(s)) {
    script->attach(t.clock, t.keys);
  }
  BeatScript* script;
  TestPc t;
  Acquisition acq;
};

// A PC whose port is the simulated sensor, which must be made on the PC's
// clock: the sensor is the port itself, so that it answers the reads
// between its edges as cheaply as in the programs.
struct SensorRig {
  SensorRig(std::vector<uint16_t> played, std::string name, sensor::SensorFaults faults = {})
      : sensor(std::move(played), std::move(name), clock, faults),
        pc(testing_support::test_fonts(), keys, clock, sensor) {}
  platform::KeyQueue keys;
  platform::VirtualClock clock;
  sensor::SimulatedSensor sensor;
  platform::Pc pc;
  Acquisition acq;
};

// 110 beats (and one more that the last low phase ends on) with phase
// lengths that differ from beat to beat, so that an entry stored under the
// wrong beat number shows.
std::vector<BeatPeriods> varied_beats() {
  std::vector<BeatPeriods> beats;
  for (int i = 1; i <= 111; ++i) beats.push_back({5 + i % 7, 11 + i % 5});
  return beats;
}

std::vector<BeatPeriods> even_beats(int high, int low, int count = 111) {
  return std::vector<BeatPeriods>(count, BeatPeriods{high, low});
}

TEST(Recording, StoresOneMoreThanThePeriodsOfEachPhase) {
  const auto beats = varied_beats();
  Rig rig(std::make_unique<BeatScript>(beats));
  const auto result = recorder::record_beats(rig.t.pc, rig.acq);
  ASSERT_EQ(end_of(result), std::nullopt) << screen_of(result);
  EXPECT_EQ(rig.acq.beats_timed, 110);
  for (int i = 1; i <= 110; ++i) {
    EXPECT_EQ(rig.acq.high_counts[i], beats[i - 1].high + 1) << "beat " << i;
    EXPECT_EQ(rig.acq.low_counts[i], beats[i - 1].low + 1) << "beat " << i;
  }
  EXPECT_EQ(rig.acq.high_counts[111], 0);  // nothing beyond beat 110 is stored
  EXPECT_EQ(rig.acq.high_counts[0], 0);
}

TEST(Recording, PulseLineAlreadyHighIsCountedFromTheStart) {
  // The recording starts in the middle of a high phase that has 7 periods
  // left; beat 1 takes those, and beat 2 is the next whole beat.
  auto beats = even_beats(30, 40);
  beats[0].high = 7;
  Rig rig(std::make_unique<BeatScript>(beats, /*lead_in=*/0));
  ASSERT_EQ(end_of(recorder::record_beats(rig.t.pc, rig.acq)), std::nullopt);
  EXPECT_EQ(rig.acq.high_counts[1], 8);
  EXPECT_EQ(rig.acq.low_counts[1], 41);
  EXPECT_EQ(rig.acq.high_counts[2], 31);
}

TEST(Recording, ShowsOnlyPleaseWaitAndTheCountdown) {
  Rig rig(std::make_unique<BeatScript>(even_beats(3, 4)));
  ASSERT_EQ(end_of(recorder::record_beats(rig.t.pc, rig.acq)), std::nullopt);

  std::string expected = "Please  wait ...\n";
  char line[8];
  for (int left = 109; left >= 0; --left) {
    std::snprintf(line, sizeof line, "%3d\n", left);
    expected += line;
  }
  EXPECT_EQ(rig.t.console, expected);  // 109 first, "  0" last, right-aligned

  // Nothing but the two texts is on the screen: "Please  wait ..." in row
  // 15 from column 30 (16 cells, past the window's right edge at 43), the
  // countdown in row 4, columns 66..68.
  const auto outside_texts = rig.t.pc.display().inspect([](const platform::Display::State& s) {
    int stray = 0;
    for (int y = 0; y < platform::kScreenHeight; ++y) {
      for (int x = 0; x < platform::kScreenWidth; ++x) {
        const int col = x / 8 + 1, row = y / 16 + 1;
        const bool in_text = (row == 15 && col >= 30 && col <= 45) || (row == 4 && col >= 66 && col <= 68);
        if (!in_text && s.graphics.at(x, y) != 0) ++stray;
      }
    }
    return stray;
  });
  EXPECT_EQ(outside_texts, 0);
}

// Where a key is noticed: only at the key test, once per beat, between the
// high and the low phase. The key itself stays in the buffer.
struct KeyCase {
  const char* when;
  int beat;
  bool in_high;                     // pressed during the beat's high phase, else its low phase
  std::optional<RecordingEnd> end;  // none when complete
  int stopped_at;                   // the beat whose key test saw it (a); 110 when complete
};

class KeyTiming : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTiming, IsSeenAtTheNextKeyTest) {
  const KeyCase& k = GetParam();
  const auto beats = even_beats(10, 20);
  auto script = std::make_unique<BeatScript>(beats);
  const uint64_t read = k.in_high ? script->read_in_high(k.beat, 5) : script->read_in_low(k.beat, 10);
  script->key_at(read, 'x');
  Rig rig(std::move(script));

  const auto result = recorder::record_beats(rig.t.pc, rig.acq);
  EXPECT_EQ(end_of(result), k.end);
  EXPECT_EQ(rig.acq.beats_timed, k.stopped_at);
  if (k.end == RecordingEnd::stopped_by_key) {
    EXPECT_EQ(rig.acq.high_counts[k.stopped_at], 11);  // that beat's high phase was counted in full
    EXPECT_EQ(rig.acq.low_counts[k.stopped_at], 0);    // its low phase was not
  }
  ASSERT_TRUE(rig.t.keys.kbhit()) << "the key must be left unread";
  EXPECT_EQ(rig.t.keys.getch(), 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Recording, KeyTiming,
    testing::Values(KeyCase{"high phase of beat 3", 3, true, RecordingEnd::stopped_by_key, 3},
                    KeyCase{"low phase of beat 3", 3, false, RecordingEnd::stopped_by_key, 4},
                    KeyCase{"high phase of beat 1", 1, true, RecordingEnd::stopped_by_key, 1},
                    KeyCase{"high phase of beat 110", 110, true, RecordingEnd::stopped_by_key, 110},
                    KeyCase{"low phase of beat 110", 110, false, std::nullopt, 110}),
    [](const testing::TestParamInfo<KeyCase>& info) {
      std::string name = info.param.when;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(Recording, KeyTypedBeforeTheStartStopsAtTheFirstKeyTest) {
  Rig rig(std::make_unique<BeatScript>(even_beats(10, 20)));
  rig.t.type("\r");
  const auto result = recorder::record_beats(rig.t.pc, rig.acq);
  EXPECT_EQ(end_of(result), RecordingEnd::stopped_by_key);
  EXPECT_EQ(rig.acq.beats_timed, 1);
  EXPECT_EQ(rig.acq.high_counts[1], 11);
  EXPECT_EQ(rig.t.console, "Please  wait ...\n109\n");
}

// The longest phase the 16-bit counter holds is 32766 periods (count 32767);
// one period more ends the recording instead of wrapping the count.
TEST(Recording, PhaseOfMoreThan32766PeriodsEndsTheRecording) {
  for (const bool high : {true, false}) {
    SCOPED_TRACE(high ? "high phase" : "low phase");
    for (const int periods : {32766, 32767}) {
      auto beats = even_beats(3, 4);
      (high ? beats[1].high : beats[1].low) = periods;
      Rig rig(std::make_unique<BeatScript>(beats));
      const auto result = recorder::record_beats(rig.t.pc, rig.acq);
      if (periods == 32766) {
        ASSERT_EQ(end_of(result), std::nullopt) << screen_of(result);
        EXPECT_EQ(high ? rig.acq.high_counts[2] : rig.acq.low_counts[2], 32767);
      } else {
        EXPECT_EQ(end_of(result), RecordingEnd::phase_too_long);
        EXPECT_EQ(rig.acq.beats_timed, 2);
        EXPECT_NE(screen_of(result).find("32766"), std::string::npos) << screen_of(result);
      }
    }
  }
}

// A sensor that stops: its clock, in the middle of a phase or while the
// recording waits for the pulse line; or its pulse line, in either level.
TEST(Recording, ClockThatStopsEndsTheRecordingAfter100ms) {
  struct Case {
    const char* where;
    bool in_high;
  };
  for (const Case& c : {Case{"in a high phase", true}, Case{"in a low phase", false}}) {
    SCOPED_TRACE(c.where);
    auto script = std::make_unique<BeatScript>(even_beats(10, 20));
    // Frozen a few reads after a falling edge (clock low) or in the high
    // half of a period (clock high), so that both levels are covered.
    const uint64_t stop = c.in_high ? script->read_in_high(4, 3) + 3 : script->read_in_low(4, 3) + 11;
    script->stop_clock_at(stop);
    BeatScript* raw = script.get();
    Rig rig(std::move(script));
    const auto result = recorder::record_beats(rig.t.pc, rig.acq);
    EXPECT_EQ(end_of(result), RecordingEnd::sensor_silent);
    EXPECT_EQ(rig.acq.beats_timed, 4);
    EXPECT_NE(screen_of(result).find("опорной частоты"), std::string::npos) << screen_of(result);
    // Noticed 100 ms (1 µs a read) after the last edge, give or take a check period.
    const double silent_ms = static_cast<double>(raw->reads() - stop) / 1000.0;
    EXPECT_GE(silent_ms, 100.0 - 0.02);
    EXPECT_LE(silent_ms, 100.0 + 0.2);
  }
}

// Time in which the recording was not polling at all (the program was
// descheduled, or the console held it up) says nothing about the sensor.
TEST(Recording, TimeSpentNotPollingIsNotSilence) {
  for (const bool clock_dies : {false, true}) {
    SCOPED_TRACE(clock_dies ? "and then the clock stops" : "sensor fine");
    // Half periods of 300 reads, as on a real port (1 µs a read), so that
    // the watch finds no clock edge in the reads around the stall.
    const auto beats = varied_beats();
    auto script = std::make_unique<BeatScript>(beats, 2, /*reads_per_half=*/300);
    const uint64_t read = script->read_in_high(5, 3) + 100;
    script->stall_at(read, 300'000'000);
    if (clock_dies) script->stop_clock_at(read + 10);
    Rig rig(std::move(script));
    const auto result = recorder::record_beats(rig.t.pc, rig.acq);
    if (clock_dies) {
      EXPECT_EQ(end_of(result), RecordingEnd::sensor_silent);
      EXPECT_EQ(rig.acq.beats_timed, 5);
    } else {
      ASSERT_EQ(end_of(result), std::nullopt) << screen_of(result);
      EXPECT_EQ(rig.acq.high_counts[5], beats[4].high + 1);
    }
  }
}

TEST(Recording, PulseLineThatStopsEndsTheRecordingAfter5s) {
  // On the simulated sensor, whose 0.977 ms clock keeps running: 5 s is far
  // below the 32766 periods of a phase that is too long. Beats of 900 ms:
  // 300 ms high, 600 ms low.
  struct Case {
    const char* where;
    int64_t stops_at_ns;     // the sensor's time at which the pulse line freezes
    int64_t start_ns;        // the sensor's time at which the recording starts
    int64_t last_change_ns;  // the line's last change the recording saw (or its start)
    int stopped_at;          // beat
    bool high_stored;        // whether that beat's high phase was stored
  };
  const int64_t beat_4 = 3 * 900'000'000LL;
  for (const Case& c : {Case{"stuck high", beat_4 + 100'000'000, 0, beat_4, 4, false},
                        Case{"stuck low", beat_4 + 500'000'000, 0, beat_4 + 300'000'000, 4, true},
                        Case{"never rises", 400'000'000, 400'000'000, 400'000'000, 1, false}}) {
    SCOPED_TRACE(c.where);
    sensor::SensorFaults faults;
    faults.pulse_stops_at_ns = c.stops_at_ns;
    SensorRig rig({900}, "900 ms", faults);
    rig.clock.advance_ns(c.start_ns);
    const auto result = recorder::record_beats(rig.pc, rig.acq);
    EXPECT_EQ(end_of(result), RecordingEnd::sensor_silent);
    EXPECT_NE(screen_of(result).find("линия пульса"), std::string::npos) << screen_of(result);
    // Both messages name the source in use, not a port it never read.
    EXPECT_NE(screen_of(result).find("(бит 5 имитатора датчика)"), std::string::npos) << screen_of(result);
    EXPECT_NE(text_of(result).find("(bit 5 of the simulated sensor playing 900 ms (1 interval))"),
              std::string::npos)
        << text_of(result);
    EXPECT_EQ(rig.acq.beats_timed, c.stopped_at);
    EXPECT_EQ(rig.acq.high_counts[c.stopped_at] != 0, c.high_stored);
    EXPECT_EQ(rig.acq.low_counts[c.stopped_at], 0);
    // 5 s after the last change, give or take a check period.
    const int64_t waited_ns = rig.clock.now_ns() - c.last_change_ns;
    EXPECT_GE(waited_ns, 5'000'000'000LL);
    EXPECT_LE(waited_ns, 5'000'200'000LL);
  }
}

// The conversion: each phase is its count times q (the float 0.977, just
// below 0.977) truncated on its own, and the two are then added.
TEST(Conversion, TruncatesEachPhaseOnItsOwn) {
  struct Case {
    int16_t high, low;
    int16_t b, p, interval;
  };
  for (const Case& c :
       {Case{301, 521, 294, 509, 803}, Case{1000, 1000, 976, 976, 1952}, Case{400, 400, 390, 390, 780},
        Case{1, 1, 0, 0, 0}, Case{2, 3, 1, 2, 3}, Case{32767, 1, 32013, 0, 32013}}) {
    SCOPED_TRACE(testing::Message() << c.high << " + " << c.low);
    TestPc t;
    Acquisition acq;
    acq.beats_timed = 110;
    std::fill(acq.high_counts.begin(), acq.high_counts.end(), c.high);
    std::fill(acq.low_counts.begin(), acq.low_counts.end(), c.low);
    analysis::Series series;
    recorder::form_series(t.pc, acq, series);
    EXPECT_EQ(recorder::phase_ms(c.high, acq.ms_per_period), c.b);
    EXPECT_EQ(recorder::phase_ms(c.low, acq.ms_per_period), c.p);
    EXPECT_EQ(series.intervals_ms[0], c.interval);
    EXPECT_EQ(series.intervals_ms[99], c.interval);
    EXPECT_EQ(acq.high_ms, c.b);
    EXPECT_EQ(acq.low_ms, c.p);
  }
}

TEST(Conversion, KeepsBeats5To104AndDrawsEachStem) {
  TestPc t;
  Acquisition acq;
  acq.beats_timed = 110;
  for (int i = 1; i <= 110; ++i) {
    // Beats that must be dropped carry counts far off the others' range.
    const bool kept = i >= 5 && i <= 104;
    acq.high_counts[i] = static_cast<int16_t>(kept ? 300 + i : 20000);
    acq.low_counts[i] = static_cast<int16_t>(kept ? 500 + 2 * i : 20000);
  }
  analysis::Series series;
  recorder::form_series(t.pc, acq, series);
  for (int k = 1; k <= 100; ++k) {
    const int n = k + 4;
    EXPECT_EQ(series.intervals_ms[k - 1],
              recorder::phase_ms(static_cast<int16_t>(300 + n), acq.ms_per_period) +
                  recorder::phase_ms(static_cast<int16_t>(500 + 2 * n), acq.ms_per_period))
        << "interval " << k;
  }
  // The loop stops at beat 104 and leaves b and p of that beat.
  EXPECT_EQ(acq.beat, 105);
  EXPECT_EQ(acq.interval, 100);
  EXPECT_EQ(acq.high_ms, recorder::phase_ms(404, acq.ms_per_period));
  EXPECT_EQ(acq.low_ms, recorder::phase_ms(708, acq.ms_per_period));
  // Every stem stands on the baseline at x = 4k + 50, in yellow, and
  // nothing is drawn between two stems.
  t.pc.display().inspect([](const platform::Display::State& s) {
    for (int k = 1; k <= 100; ++k) {
      EXPECT_EQ(s.graphics.at(4 * k + 50, 179), platform::kYellow) << "stem " << k;
      EXPECT_EQ(s.graphics.at(4 * k + 52, 150), 0) << "between stems " << k << " and " << k + 1;
    }
    return 0;
  });
}

// The whole chain in virtual time: the simulated sensor plays a real RR
// series and the recording must give it back.
//
// How far a recorded interval may lie from the one played. The sensor's
// clock has period P = 0.977 ms; the recording reads every 1 µs (δ). In a
// phase the loop counts one period for each falling edge of the clock
// until the first falling edge after the phase has ended, and that edge
// also begins the count of the next phase; so the counted windows of one
// beat run from the first falling edge after the beat's start to the first
// one after its end, and their edges number E, with
// (I - 2δ)/P - 1 <= E <= (I + 2δ)/P + 1 for an interval of I ms (each end
// of the window may be moved by up to one period, and by up to a read
// either way). The two stored counts add up to E + 2 (each counter starts
// at 1). Each phase is truncated on its own, losing less than 1 ms each,
// and q * (E + 2) lies within a hair (q/P is 1 - 2e-9) of P * (E + 2). So
//   recorded >  P * ((I - 2δ)/P + 1) - 2 = I - 2δ + P - 2 > I - 1.03 and
//   recorded <= P * ((I + 2δ)/P + 3)     = I + 2δ + 3P    < I + 2.94.
// Being a whole number of ms, each recorded interval is I - 1 .. I + 2.
// On average it is about 1 ms long: the two extra counts add 1.95 ms and
// the two truncations take about 1 ms back.
class RealSeries : public testing::TestWithParam<const char*> {};

TEST_P(RealSeries, EveryIntervalComesBackWithinTheCountingError) {
  const std::string path = std::string(BEAT_RR_DIR) + "/" + GetParam();
  const std::vector<uint16_t> played = sensor::read_rr_file(path);
  SensorRig rig(played, path);
  const auto result = recorder::record_beats(rig.pc, rig.acq);
  ASSERT_EQ(end_of(result), std::nullopt) << screen_of(result);
  analysis::Series series;
  recorder::form_series(rig.pc, rig.acq, series);

  // The sensor starts beat 1 as the recording starts, so interval k of the
  // series is beat k + 4, the played interval of index k + 3.
  double sum = 0;
  for (int k = 1; k <= 100; ++k) {
    const int expected = played[(k + 3) % played.size()];
    const int error = series.intervals_ms[k - 1] - expected;
    EXPECT_GE(error, -1) << "interval " << k << ": " << series.intervals_ms[k - 1] << " for " << expected;
    EXPECT_LE(error, 2) << "interval " << k << ": " << series.intervals_ms[k - 1] << " for " << expected;
    sum += error;
  }
  EXPECT_GT(sum / 100, 0.5);
  EXPECT_LT(sum / 100, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Recording, RealSeries,
                         // A resting rhythm, and one with premature beats (389 to 1064 ms).
                         testing::Values("nsrdb-16265-seg171-normal.rr", "mitdb-105-pvc-noise.rr"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A source that times the beats itself, as a heart-rate strap does: it
// hands over the intervals queued in it, and ends when they run out.
class TimedBeats final : public sensor::BeatSource {
 public:
  TimedBeats(std::vector<int> before_start, std::vector<int> after_start, std::string end)
      : before_(std::move(before_start)), after_(std::move(after_start)), end_(std::move(end)) {}
  void start_beats() override { started_ = true; }
  sensor::BeatWait next_beat(int) override {
    if (!started_) return {sensor::BeatWait::Kind::beat, before_.at(0), {}};
    if (taken_ == after_.size()) return sensor::BeatWait::ended(end_, end_ + " (en)");
    return {sensor::BeatWait::Kind::beat, after_[taken_++], {}};
  }
  size_t taken_ = 0;

 private:
  std::vector<int> before_, after_;
  std::string end_;
  bool started_ = false;
};

TEST(TimedRecording, TakesTheSourcesIntervalsFromTheStartAndKeepsBeats5To104) {
  std::vector<int> intervals;
  for (int i = 1; i <= 110; ++i) intervals.push_back(500 + 7 * i);
  TimedBeats source(std::vector<int>{9999}, intervals, "");
  TestPc t;
  t.start_graphics();
  Acquisition acq;
  const auto result = recorder::record_beats(t.pc, acq, source);
  ASSERT_EQ(end_of(result), std::nullopt) << screen_of(result);
  EXPECT_EQ(acq.beats_timed, 110);
  analysis::Series series;
  recorder::form_series(t.pc, acq, series);
  for (int k = 1; k <= 100; ++k) EXPECT_EQ(series.intervals_ms[k - 1], intervals[k + 3]) << "interval " << k;
}

TEST(TimedRecording, EndsEarlyOnAKeyASilentSourceOrAnIntervalTooLong) {
  struct Case {
    const char* what;
    std::vector<int> intervals;
    bool key;
    std::optional<RecordingEnd> end;
    const char* problem;
  };
  const Case cases[] = {
      {"key", std::vector<int>(200, 800), true, RecordingEnd::stopped_by_key, ""},
      {"source ends", std::vector<int>(30, 800), false, RecordingEnd::sensor_silent, "gone"},
      {"too long", {800, 800, 32768}, false, RecordingEnd::phase_too_long, "32767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimedBeats source(std::vector<int>{800}, c.intervals, "gone");
    TestPc t;
    t.start_graphics();
    if (c.key) t.type("x");
    Acquisition acq;
    const auto result = recorder::record_beats(t.pc, acq, source);
    EXPECT_EQ(end_of(result), c.end);
    EXPECT_NE(screen_of(result).find(c.problem), std::string::npos) << screen_of(result);
    EXPECT_EQ(text_of(result).empty(), c.key) << text_of(result);
    if (c.key) {
      EXPECT_EQ(source.taken_, 0u);
      EXPECT_TRUE(t.pc.kbhit());  // the key is left for the flow
    }
  }
}

}  // namespace
