// Beat timing on the printer port's status register, and the conversion of
// the counts into the interval series.
//
// The recording is a handful of tight polling loops on bit 5 (the pulse
// line) and bit 6 (the sensor's reference clock). Every read goes through
// one small watcher, which also notices a sensor that has gone silent: no
// change of the clock within 100 ms, or of the pulse line within 5 s, in
// the time of pc.clock() (the steady clock, or the virtual time that the
// simulated sensor moves on with each read). Without it an unplugged
// sensor would leave the program waiting for ever.
//
// Looking at the time costs more than a port read of the simulated sensor,
// so the watcher only looks every kCheckEvery reads (about 64 µs of polling
// at a real port's 1 µs a read, well under the clock's half period of
// 488 µs). Changes of the lines are noted on every read, so none is missed
// between two looks. Time in which the program was not polling at all
// (descheduled, or held up by the console between beats) is not counted
// against the sensor: a check that comes more than kStall_ns after the one
// before moves both deadlines on by the gap.

#include "recorder/acquisition.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "drawing/charts.h"
#include "platform/pc/pc.h"
#include "sensor/wiring.h"
#include "sensor/beat_source.h"

namespace recorder {

namespace {

using sensor::kClockBit;
using sensor::kPulseBit;

constexpr int64_t kClockSilence_ns = 100'000'000;    // 100 ms
constexpr int64_t kPulseSilence_ns = 5'000'000'000;  // 5 s
constexpr unsigned kCheckEvery = 64;
constexpr int64_t kStall_ns = 20'000'000;  // 20 ms

// How a recording ends early from inside the polling loops.
enum class EarlyEnd { clock_silent, pulse_silent, too_long };

// A recording that stopped early, and why, for the screen and for the log.
RecordingStop stop(RecordingEnd end, std::string screen = "", std::string text = "") {
  return {end, base::Error::on_screen(std::move(screen), std::move(text))};
}

// What went wrong, naming the lines of the source in use, for the screen
// and for the log.
RecordingStop early_result(const platform::Pc& pc, EarlyEnd early) {
  const std::string where = pc.port_screen_name();
  const std::string source = pc.port_description();
  switch (early) {
    case EarlyEnd::clock_silent:
      return stop(RecordingEnd::sensor_silent,
                  "Датчик молчит: нет сигнала опорной частоты (бит 6 " + where + ") в течение 100 мс",
                  "the sensor is silent: no reference clock (bit 6 of the " + source + ") for 100 ms");
    case EarlyEnd::pulse_silent:
      return stop(
          RecordingEnd::sensor_silent,
          "Датчик молчит: линия пульса (бит 5 " + where + ") не меняется в течение 5 с",
          "the sensor is silent: the pulse line (bit 5 of the " + source + ") has not changed for 5 s");
    case EarlyEnd::too_long: break;
  }
  return stop(RecordingEnd::phase_too_long,
              "Слишком длинная фаза пульса: больше 32766 периодов опорной частоты (около 32 с)",
              "a pulse phase is too long: more than 32766 periods of the reference clock (about 32 s)");
}

class Watcher {
 public:
  explicit Watcher(platform::Pc& pc) : pc_(pc) {
    const int64_t now = pc_.clock().now_ns();
    last_check_ns_ = clock_seen_ns_ = pulse_seen_ns_ = now;
  }

  // One read of the status register: the low byte of inport(0x379).
  uint8_t read() {
    const auto status = static_cast<uint8_t>(pc_.inport(platform::kStatusRegister) & 0xFF);
    if (have_last_) changed_ |= status ^ last_;
    last_ = status;
    have_last_ = true;
    if (++reads_ == kCheckEvery) check();
    return status;
  }
  bool pulse() { return (read() & kPulseBit) != 0; }
  bool clock() { return (read() & kClockBit) != 0; }

  // Reads until the line of `bit` reads `high`: a loop of pulse() or
  // clock(), in which the reads that are sure to repeat the one before (a
  // simulated sensor between two edges) are made at once. The reads, the
  // changes noted and the checks are exactly those of one read at a time.
  void read_until(uint8_t bit, bool high) {
    for (;;) {
      if (((read() & bit) != 0) == high) return;
      reads_ += pc_.repeat_status_reads(kCheckEvery - reads_);
      if (reads_ == kCheckEvery) check();
    }
  }

 private:
  // Out of line, so that read() stays small enough to be inlined into the
  // polling loops.
  [[gnu::noinline]] void check() {
    reads_ = 0;
    const int64_t now = pc_.clock().now_ns();
    const int64_t gap = now - last_check_ns_;
    last_check_ns_ = now;
    if (gap > kStall_ns) {
      clock_seen_ns_ += gap;
      pulse_seen_ns_ += gap;
    }
    if ((changed_ & kClockBit) != 0) clock_seen_ns_ = now;
    if ((changed_ & kPulseBit) != 0) pulse_seen_ns_ = now;
    changed_ = 0;
    if (now - clock_seen_ns_ > kClockSilence_ns) throw EarlyEnd::clock_silent;
    if (now - pulse_seen_ns_ > kPulseSilence_ns) throw EarlyEnd::pulse_silent;
  }

  platform::Pc& pc_;
  unsigned reads_ = 0;
  // Wider than the byte they hold, because a store to a byte may alias
  // anything, and the compiler would then reload all the rest after each.
  unsigned last_ = 0;
  bool have_last_ = false;
  unsigned changed_ = 0;  // the bits that changed since the last check
  int64_t last_check_ns_ = 0;
  int64_t clock_seen_ns_ = 0;  // when a clock change was last noticed
  int64_t pulse_seen_ns_ = 0;
};

// Counts one phase of the pulse line: 1, plus one for every clock period
// (up to its falling edge) that begins while the line still reads `level`.
// A period once begun is always completed, so the line is only tested
// between periods.
int16_t count_phase(Watcher& port, bool level) {
  int16_t count = 1;
  for (;;) {
    if (port.pulse() != level) return count;
    port.read_until(kClockBit, true);
    port.read_until(kClockBit, false);
    // The count must stay a 16-bit number: 32766 periods are the most it holds.
    if (count == std::numeric_limits<int16_t>::max()) throw EarlyEnd::too_long;
    ++count;
  }
}

// How often the recording looks at the keyboard while it waits for a beat
// from a source that times the beats itself.
constexpr int kBeatWait_ms = 20;

void countdown(platform::Pc& pc, const Acquisition& acq) {
  pc.window(66, 4, 68, 4);
  pc.printf("%3d\n", kBeats - acq.beats_timed);
}

// What the screen shows while the first beats are awaited.
void please_wait(platform::Pc& pc) {
  pc.cleardevice();
  pc.window(30, 15, 43, 15);
  pc.printf("Please  wait ...\n");
}

}  // namespace

// The recording from a source that times the beats: beat i is the i-th
// interval that the source hands over after the start. A key stops the
// recording before the next beat is taken, and is left unread.
RecordingResult record_beats(platform::Pc& pc, Acquisition& acq, sensor::BeatSource& source) {
  please_wait(pc);
  acq.timed_by_source = true;
  source.start_beats();
  for (double i = 1.0; i <= kBeats; i += 1.0) {
    acq.beats_timed = static_cast<int16_t>(i);
    countdown(pc, acq);
    for (;;) {
      if (pc.kbhit()) return stop(RecordingEnd::stopped_by_key);
      const sensor::BeatWait wait = source.next_beat(kBeatWait_ms);
      if (wait.kind == sensor::BeatWait::Kind::ended)
        return RecordingStop{RecordingEnd::sensor_silent, wait.why};
      if (wait.kind != sensor::BeatWait::Kind::beat) continue;
      if (wait.rr_ms > std::numeric_limits<int16_t>::max()) {
        return stop(RecordingEnd::phase_too_long,
                    "Слишком длинный интервал: больше 32767 мс между двумя ударами",
                    "an interval is too long: more than 32767 ms between two beats");
      }
      acq.source_intervals_ms[acq.beats_timed] = static_cast<int16_t>(wait.rr_ms);
      break;
    }
  }
  return {};
}

RecordingResult record_beats(platform::Pc& pc, Acquisition& acq) {
  please_wait(pc);
  Watcher port(pc);
  try {
    for (double i = 1.0; i <= kBeats; i += 1.0) {
      acq.beats_timed = static_cast<int16_t>(i);
      countdown(pc, acq);

      port.read_until(kPulseBit, true);
      acq.high_count = count_phase(port, true);
      acq.high_counts[acq.beats_timed] = acq.high_count;
      port.read_until(kPulseBit, false);
      if (pc.kbhit()) return stop(RecordingEnd::stopped_by_key);

      acq.low_count = count_phase(port, false);
      acq.low_counts[acq.beats_timed] = acq.low_count;
    }
  } catch (const EarlyEnd early) {
    return early_result(pc, early);
  }
  return {};
}

int16_t phase_ms(int16_t count, float q) {
  // A 16-bit count times the float q is exact in double precision; only the
  // truncation toward zero loses anything.
  return static_cast<int16_t>(std::trunc(count * static_cast<double>(q)));
}

void form_series(platform::Pc& pc, Acquisition& acq, analysis::Series& series) {
  drawing::result_screen_start(pc);
  // Beats 5..104 of the 110: the first four and the last six are dropped.
  // The second test only keeps the series in bounds should beats_timed ever be
  // larger than a recording can make it.
  for (acq.beat = 5; acq.beat < acq.beats_timed - 5 && acq.beat - 4 <= analysis::kIntervals; ++acq.beat) {
    acq.interval = static_cast<int16_t>(acq.beat - 4);
    if (acq.timed_by_source) {
      series.intervals_ms[acq.interval - 1] = acq.source_intervals_ms[acq.beat];
    } else {
      acq.high_ms = phase_ms(acq.high_counts[acq.beat], acq.ms_per_period);
      acq.low_ms = phase_ms(acq.low_counts[acq.beat], acq.ms_per_period);
      series.intervals_ms[acq.interval - 1] = static_cast<int16_t>(acq.high_ms + acq.low_ms);
    }
    drawing::rhythmogram_point(pc, acq.interval, series.intervals_ms[acq.interval - 1]);
  }
}

}  // namespace recorder
