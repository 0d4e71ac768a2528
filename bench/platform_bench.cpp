// The costs of the screen: a full clear, a chart-like drawing of a few
// hundred lines and bars, a panel of console text over graphics, the frame
// a presenter copies out in either mode, and the PNG encoding of a whole 640x480 screen
// (done at every getch when screenshots are on).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/offscreen.h"
#include "platform/pc/pc.h"
#include "platform/pixels/font.h"
#include "platform/pixels/png.h"
#include "platform/text/cp866.h"

namespace {

const platform::Fonts& fonts() {
  static const platform::Fonts loaded = platform::load_fonts(platform::kDefaultFontDir);
  return loaded;
}

// An off-screen PC in graphics mode.
struct BenchPc : platform::OffscreenPc {
  BenchPc() : OffscreenPc(fonts()) { start_graphics(); }
};

// Something like the result screen: frames, a grid, 100 rhythmogram points
// joined by lines and 26 histogram bars.
void draw_chart(platform::Pc& pc) {
  pc.setcolor(15);
  for (int k = 0; k < 4; ++k) pc.line(20 + k, 20, 620 - k, 20);
  for (int x = 20; x <= 620; x += 20) pc.line(x, 20, x, 230);
  for (int y = 20; y <= 230; y += 15) pc.line(20, y, 620, y);
  int last = 120;
  for (int i = 1; i <= 100; ++i) {
    const int y = 60 + (i * 37) % 140;
    pc.line(20 + 6 * (i - 1), last, 20 + 6 * i, y);
    last = y;
  }
  pc.setfillstyle(1, 14);
  for (int c = 1; c <= 26; ++c) pc.bar(20 + 20 * c, 450 - (c * 53) % 180, 34 + 20 * c, 450);
}

void BM_ClearDevice(benchmark::State& state) {
  BenchPc b;
  for (auto _ : state) b.pc.cleardevice();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearDevice);

void BM_ChartDrawing(benchmark::State& state) {
  BenchPc b;
  for (auto _ : state) draw_chart(b.pc);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChartDrawing);

// The index panel: a dozen lines of formatted Cyrillic text, each placed
// through a one-row window as the programs do it.
void BM_ConsolePanel(benchmark::State& state) {
  BenchPc b;
  const std::string label = platform::cp866("АМо: %5.1f %\n");
  for (auto _ : state) {
    for (int row = 1; row <= 12; ++row) {
      b.pc.window(50, row, 80, row);
      b.pc.printf(label, 45.0 + row);
    }
  }
  state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_ConsolePanel);

void BM_Frame(benchmark::State& state) {
  BenchPc b;
  draw_chart(b.pc);
  for (auto _ : state) benchmark::DoNotOptimize(b.pc.display().frame());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame);

// A full text screen drawn into a picture, as the window shows the
// recorder's opening pages.
void BM_FrameTextMode(benchmark::State& state) {
  BenchPc b;
  b.pc.closegraph();
  b.pc.textbackground(1);
  b.pc.clrscr();
  for (int row = 1; row <= 24; ++row) b.pc.printf("%s\n", std::string(79, static_cast<char>(0x80 + row)));
  for (auto _ : state) benchmark::DoNotOptimize(b.pc.display().frame());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameTextMode);

void BM_WritePng640x480(benchmark::State& state) {
  BenchPc b;
  draw_chart(b.pc);
  const platform::Image image = b.pc.display().frame();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("platform_bench_" + std::to_string(::getpid()) + ".png"))
          .string();
  for (auto _ : state) benchmark::DoNotOptimize(platform::write_png(path, image));
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WritePng640x480);

}  // namespace
