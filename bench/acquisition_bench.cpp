// Beat acquisition: how fast a recording runs in virtual time, what one
// read of the simulated port costs, and how well a recording in real time
// gives back the intervals that the simulated sensor played, on an idle
// machine and with every core kept busy by other threads.
//
// The real-time runs play a short synthetic series (110 beats of 60 to
// 119 ms, about 10 s a run) so that the benchmark stays short; the counting
// error does not depend on the length of the intervals. Counters:
//   mean_abs_ms, max_abs_ms   error of the 100 recorded intervals
//   outside_bound             intervals outside -1..+2 ms, the error the
//                             counting rule itself allows (see the tests)
//   niced, locked             what the real-time guard obtained

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/series.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/pixels/font.h"
#include "recorder/acquisition.h"
#include "recorder/realtime.h"
#include "sensor/rr_file.h"
#include "sensor/simulated.h"

namespace {

const platform::Fonts& fonts() {
  static const platform::Fonts f = platform::load_fonts(platform::kDefaultFontDir);
  return f;
}

struct Machine {
  Machine(platform::Clock& clock, platform::StatusSource& port)
      : pc(std::make_unique<platform::Pc>(fonts(), keys, clock, port)) {}
  platform::KeyQueue keys;
  std::unique_ptr<platform::Pc> pc;
};

struct Errors {
  double mean_abs = 0;
  int max_abs = 0;
  int outside = 0;
};

// Records 110 beats from `played` and compares intervals 1..100 with the
// beats 5..104 that were played.
Errors record_and_compare(platform::Clock& clock, const std::vector<uint16_t>& played, bool* complete) {
  sensor::SimulatedSensor sensor(played, "bench", clock);
  Machine m(clock, sensor);
  recorder::Acquisition acq;
  const auto result = recorder::record_beats(*m.pc, acq);
  *complete = result.ok();
  analysis::Series series;
  if (*complete) recorder::form_series(*m.pc, acq, series);
  Errors e;
  for (int i = 0; i < analysis::kIntervals; ++i) {
    const int error = series.intervals_ms[i] - played[(i + 4) % played.size()];
    e.mean_abs += std::abs(error) / 100.0;
    e.max_abs = std::max(e.max_abs, std::abs(error));
    if (error < -1 || error > 2) ++e.outside;
  }
  return e;
}

void BM_RecordingInVirtualTime(benchmark::State& state) {
  double simulated_s = 0;
  for (auto _ : state) {
    platform::VirtualClock clock;
    bool complete = false;
    const Errors e = record_and_compare(clock, sensor::builtin_rr_series(), &complete);
    if (!complete || e.outside != 0) state.SkipWithError("recording did not reproduce the series");
    simulated_s += static_cast<double>(clock.now_ns()) / 1e9;
  }
  // Seconds of sensor time per second of wall time.
  state.counters["simulated_s"] = benchmark::Counter(simulated_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordingInVirtualTime)->Unit(benchmark::kMillisecond);

void BM_SimulatedRead(benchmark::State& state) {
  const bool real = state.range(0) != 0;
  platform::RealClock real_clock;
  platform::VirtualClock virtual_clock;
  platform::Clock& clock = real ? static_cast<platform::Clock&>(real_clock) : virtual_clock;
  sensor::SimulatedSensor sensor(sensor::builtin_rr_series(), "bench", clock);
  Machine m(clock, sensor);
  for (auto _ : state) benchmark::DoNotOptimize(m.pc->inport(platform::kStatusRegister));
  state.SetLabel(real ? "real clock" : "virtual clock");
}
BENCHMARK(BM_SimulatedRead)->Arg(0)->Arg(1);

// Threads that keep every core busy until told to stop.
class BusyCores {
 public:
  explicit BusyCores(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_RecordingInRealTime(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  const bool guarded = state.range(1) != 0;
  std::vector<uint16_t> played;
  for (int i = 0; i < 120; ++i) played.push_back(static_cast<uint16_t>(60 + (i * 37) % 60));

  Errors errors;
  bool niced = false, locked = false, complete = true;
  for (auto _ : state) {
    BusyCores load(busy ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : 0);
    recorder::RealtimeGuard guard(guarded);
    niced = guard.niced();
    locked = guard.locked();
    platform::RealClock clock;
    errors = record_and_compare(clock, played, &complete);
  }
  if (!complete) state.SkipWithError("the recording ended early");
  state.counters["mean_abs_ms"] = errors.mean_abs;
  state.counters["max_abs_ms"] = errors.max_abs;
  state.counters["outside_bound"] = errors.outside;
  state.counters["niced"] = niced;
  state.counters["locked"] = locked;
  state.SetLabel(std::string(busy ? "all cores busy" : "idle") + (guarded ? ", real-time guard" : ""));
}
BENCHMARK(BM_RecordingInRealTime)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
