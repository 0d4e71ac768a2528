// Speed of the artefact classes, the largest part of a report row's
// compared columns: the classes of 10,000 record-long series (windows of
// the real RR series, as report_bench's corpus holds, but in memory and
// without files), their parts (the quartiles over 91 beats and the median
// over 11), and the classes of one day-long series.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "analysis/artefacts.h"
#include "analysis/series.h"

namespace {

namespace fs = std::filesystem;

// Every interval of the real series, one file after another, in the order
// of their names.
std::vector<double> real_intervals() {
  std::vector<fs::path> paths;
  for (const auto& f : fs::directory_iterator(BEAT_RR_DIR)) {
    if (f.path().extension() == ".rr") paths.push_back(f.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<double> all;
  for (const fs::path& p : paths) {
    std::ifstream in(p);
    int v = 0;
    while (in >> v) all.push_back(v);
  }
  return all;
}

// 10,000 windows of a record's length that overlap, so that every one
// differs.
const std::vector<std::vector<double>>& records() {
  static const std::vector<std::vector<double>> windows = [] {
    const std::vector<double> all = real_intervals();
    if (all.size() < 2 * analysis::kIntervals) std::abort();
    std::vector<std::vector<double>> w;
    size_t start = 0;
    for (int r = 0; r < 10000; ++r, start += 37) {
      std::vector<double> rr(analysis::kIntervals);
      for (size_t k = 0; k < rr.size(); ++k) rr[k] = all[(start + k + 1) % all.size()];
      w.push_back(rr);
    }
    return w;
  }();
  return windows;
}

void BM_ArtefactClasses(benchmark::State& state) {
  const auto& all = records();
  for (auto _ : state) {
    for (const auto& rr : all) benchmark::DoNotOptimize(analysis::classify_artefacts(rr).data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_ArtefactClasses)->Unit(benchmark::kMillisecond);

// The same by each way of reading the quantiles: 0 the general cursors,
// 1 the mask of ranks with the portable select, 2 with BMI2's (where the
// processor has it fast).
void BM_ArtefactClassesBy(benchmark::State& state) {
  const auto& all = records();
  const auto way = std::array{analysis::QuantileWay::general, analysis::QuantileWay::ranks_portable,
                              analysis::QuantileWay::ranks_bmi2}[static_cast<size_t>(state.range(0))];
  if (way == analysis::QuantileWay::ranks_bmi2 && !analysis::has_fast_select()) {
    state.SkipWithError("no fast BMI2 here");
    return;
  }
  for (auto _ : state) {
    for (const auto& rr : all) benchmark::DoNotOptimize(analysis::classify_artefacts(rr, way).data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_ArtefactClassesBy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One quantile over centred windows of each record: the argument is the
// width, 91 for the thresholds' quartiles and 11 for the median filter.
void BM_CentredQuantile(benchmark::State& state) {
  const auto& all = records();
  const int width = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (const auto& rr : all) benchmark::DoNotOptimize(analysis::centred_quantile(rr, width, 0.25).data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_CentredQuantile)
    ->Arg(analysis::kArtefactWindow)
    ->Arg(analysis::kArtefactMedian)
    ->Unit(benchmark::kMillisecond);

// A day of beats as one series.
void BM_ArtefactClassesOfADay(benchmark::State& state) {
  std::vector<double> rr;
  for (const auto& w : records()) rr.insert(rr.end(), w.begin(), w.end());
  rr.resize(100000);
  for (auto _ : state) benchmark::DoNotOptimize(analysis::classify_artefacts(rr).data());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rr.size()));
}
BENCHMARK(BM_ArtefactClassesOfADay)->Unit(benchmark::kMillisecond);

}  // namespace
