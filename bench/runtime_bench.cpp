// The costs of the calls that the programs make in their tight loops: the
// port read through the Pc (the recording polls it as fast as it can, so
// its rate bounds the timing resolution against the 0.977 ms reference
// clock), kbhit on an empty queue (polled once per loop in the readiness
// screen and the recording) and the hand-over of a key between threads.

#include <benchmark/benchmark.h>

#include <thread>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/offscreen.h"
#include "platform/pc/pc.h"
#include "platform/pixels/font.h"
#include "platform/ports/port.h"
#include "sensor/wiring.h"

namespace {

const platform::Fonts& fonts() {
  static const platform::Fonts loaded = platform::load_fonts(platform::kDefaultFontDir);
  return loaded;
}

// A square wave on the clock line, as the sensor gives it.
void BM_InportScripted(benchmark::State& state) {
  platform::ScriptedSource source(
      [](uint64_t i) { return static_cast<uint8_t>((i / 8) % 2 ? sensor::kClockBit : 0); });
  platform::OffscreenPc bench(fonts(), source);
  for (auto _ : state) benchmark::DoNotOptimize(bench.pc.inport(platform::kStatusRegister));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InportScripted);

void BM_KbhitEmpty(benchmark::State& state) {
  platform::OffscreenPc bench(fonts());
  for (auto _ : state) benchmark::DoNotOptimize(bench.pc.kbhit());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KbhitEmpty);

// The same while another thread types into the queue: the cost of sharing
// the queue's lock with a busy backend.
void BM_KbhitWhileTyping(benchmark::State& state) {
  platform::OffscreenPc bench(fonts());
  std::atomic<bool> stop{false};
  std::thread typist([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      bench.keys.push('a');
      std::this_thread::yield();
    }
  });
  for (auto _ : state) {
    if (bench.pc.kbhit() && bench.keys.pending() > 1000) {
      while (bench.keys.pending() > 0) bench.keys.getch();
    }
  }
  stop = true;
  typist.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KbhitWhileTyping)->UseRealTime();

// One key from a backend thread to the flow's getch and back.
void BM_KeyRoundTrip(benchmark::State& state) {
  platform::KeyQueue to_flow;
  platform::KeyQueue to_backend;
  std::thread backend([&] {
    try {
      for (;;) to_backend.push(static_cast<uint8_t>(to_flow.getch()));
    } catch (const platform::Closed&) {}
  });
  for (auto _ : state) {
    to_flow.push('k');
    benchmark::DoNotOptimize(to_backend.getch());
  }
  to_flow.close_window();
  backend.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyRoundTrip)->UseRealTime();

}  // namespace
