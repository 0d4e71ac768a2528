#pragma once
// Timing of the heartbeats on the printer port: 110 beats, each a high and
// a low phase of the pulse line, counted in periods of the sensor's 0.977 ms
// reference clock; then the conversion of beats 5..104 into the interval
// series, with each stem drawn as soon as its interval is formed.

#include <array>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "analysis/series.h"

namespace platform {
class Pc;
}
namespace sensor {
class BeatSource;
}

namespace recorder {

inline constexpr int kBeats = 110;

// The lab's letters for each field are in docs/glossary.md. Beats are
// numbered from 1, as the method numbers them; entry 0 of the arrays is
// unused.
struct Acquisition {
  std::array<int16_t, 121> high_counts{};  // high-phase count of beat i, 1..110 (Z1)
  std::array<int16_t, 121> low_counts{};   // low-phase count of beat i, 1..110 (Z2)
  int16_t high_count = 0;                  // high-phase counter of the current beat (d)
  int16_t low_count = 0;                   // low-phase counter of the current beat (c)
  int16_t beats_timed = 0;                 // 110 after a complete recording (a)
  float ms_per_period = 0.977f;            // milliseconds per clock period (q)
  int16_t beat = 0;                        // beat index of the conversion, 5..104 (n)
  int16_t interval = 0;                    // number of the interval being formed, 1..100 (k)
  int16_t high_ms = 0;                     // ms of the high phase of that beat (b)
  int16_t low_ms = 0;                      // ms of the low phase of that beat (p)
  // A sensor that times the beats itself (a heart-rate strap, a serial
  // pulse kit) hands over each beat's interval in whole ms instead of
  // phase counts.
  bool timed_by_source = false;
  std::array<int16_t, 121> source_intervals_ms{};  // interval of beat i, 1..110, from such a source (Zr)
};

// Why a recording stopped before all 110 beats were timed.
enum class RecordingEnd {
  stopped_by_key,  // a key was waiting at a key test; it is left unread
  sensor_silent,   // the clock or the pulse line stopped changing
  phase_too_long,  // a phase outgrew the 16-bit counter
};
struct RecordingStop {
  RecordingEnd end = RecordingEnd::stopped_by_key;
  // For the sensor cases: what was missing, for the operator, one line
  // naming the status bit of the source in use and the time limit; in
  // Russian (UTF-8) for the screen (`why.screen`) and in English for
  // standard error (`why.text`). Empty for a key.
  base::Error why;
};
// All 110 beats timed, or why not.
using RecordingResult = base::Result<void, RecordingStop>;

// The recording: "Please  wait ...", the countdown and the 110 beats. It
// also ends when the sensor goes silent (no clock change within 100 ms, no
// pulse-line change within 5 s, in the time of pc.clock()) or when a phase
// outgrows the 16-bit counter (more than 32766 clock periods). Closed from
// the port read passes through.
//
RecordingResult record_beats(platform::Pc& pc, Acquisition& acq);
// The recording from a sensor that times the beats itself: it takes the
// source's intervals as they come instead, with the same screen, countdown
// and key test and the same 110 beats; the source decides when it has
// fallen silent.
RecordingResult record_beats(platform::Pc& pc, Acquisition& acq, sensor::BeatSource& source);

// Milliseconds of a phase of `count` clock periods: count * q, truncated.
int16_t phase_ms(int16_t count, float q);
// Begins the result screen and forms the 100 intervals from beats 5..104 (their
// phases, or their intervals from a source that times them), drawing each
// interval's stem as soon as it is formed.
void form_series(platform::Pc& pc, Acquisition& acq, analysis::Series& series);

}  // namespace recorder
