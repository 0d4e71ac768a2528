// Speed of the rhythm analysis: reading a record (from memory and from a
// file), classifying a series, the whole analysis, and drawing the whole
// result screen.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analysis.h"
#include "analysis/histogram.h"
#include "analysis/record_file.h"
#include "records/record_files.h"
#include "drawing/result_screen.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/offscreen.h"
#include "platform/pc/pc.h"
#include "platform/pixels/font.h"

namespace {

// The first 100 intervals of a real recording.
analysis::Series real_series() {
  std::ifstream in(std::string(BEAT_RR_DIR) + "/nsrdb-16265-seg171-normal.rr");
  analysis::Series s;
  for (int16_t& interval_ms : s.intervals_ms) {
    // Starts at 0 because a stream that has already failed leaves its target untouched; intervals
    // past the end of the input become 0.
    int ms = 0;
    in >> ms;
    interval_ms = static_cast<int16_t>(ms);
  }
  return s;
}

// Times parsing alone: the record's bytes are built once, before the timed loop.
void BM_ReadRecordBytes(benchmark::State& state) {
  const std::string bytes = analysis::record_bytes(real_series());
  for (auto _ : state) {
    analysis::Series s;
    analysis::Reader r;
    analysis::read_record_bytes(bytes, s, r);
    // Makes the parsed series count as used, so that the compiler cannot drop the work being
    // timed.
    benchmark::DoNotOptimize(s);
  }
  // Passes times record size lets the library report bytes per second as well as time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadRecordBytes);

void BM_ReadRecordFile(benchmark::State& state) {
  // The process number keeps two runs at the same time from sharing a file. The library may call
  // this function several times while it settles the number of passes, so each call writes its own
  // record and removes it at the end.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("beat-bench-" + std::to_string(::getpid()) + ".dat"))
          .string();
  // Without a written record the loop would time failed reads, so the run stops here.
  if (!records::write_record(real_series(), path).ok()) std::abort();
  for (auto _ : state) {
    analysis::Series s;
    analysis::Reader r;
    benchmark::DoNotOptimize(records::read_record(path, s, r));
    benchmark::DoNotOptimize(s);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadRecordFile);

void BM_WriteRecordFile(benchmark::State& state) {
  // The "w" keeps this name apart from the read benchmark's. The path is the same for each pass,
  // so later passes may meet the file that an earlier one wrote.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("beat-bench-w-" + std::to_string(::getpid()) + ".dat"))
          .string();
  const analysis::Series s = real_series();
  for (auto _ : state) benchmark::DoNotOptimize(records::write_record(s, path));
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteRecordFile);

void BM_Classify(benchmark::State& state) {
  const analysis::Series s = real_series();
  for (auto _ : state) {
    // A new Histogram in each pass keeps counts from carrying over; making it is part of the
    // measured time.
    analysis::Histogram h;
    analysis::classify(s, h);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_Classify);

void BM_Analyse(benchmark::State& state) {
  const analysis::Series s = real_series();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::analyse(s));
}
BENCHMARK(BM_Analyse);

void BM_BuildResultScreen(benchmark::State& state) {
  // Static, so the fonts are loaded once even when the library calls this function again.
  static const platform::Fonts fonts = platform::load_fonts(platform::kDefaultFontDir);
  platform::OffscreenPc screen(fonts);
  // Graphics start before the loop, which leaves their cost out of the result. Later passes draw
  // on the same screen, over what the pass before left.
  screen.start_graphics();
  platform::Pc& pc = screen.pc;
  const analysis::Series s = real_series();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        drawing::build_result_screen(pc, s, drawing::Title::analyser, drawing::Stems::draw));
  }
}
BENCHMARK(BM_BuildResultScreen);

}  // namespace
