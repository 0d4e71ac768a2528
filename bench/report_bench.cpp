// How close beatreport comes to the speed of the disk: the whole report
// (walk, read, analyse, CSV) over 10,000 record files, against simply
// opening and reading the same files' bytes. The files are made once per
// run of this program, in a temporary folder of 100 folders of 100 records,
// from windows of the real RR series, and removed at the end.
//
// The ratio of BM_Report to BM_ReadBytes is the report's cost over the
// reading it cannot avoid.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/artefacts.h"
#include "analysis/frequency_domain.h"
#include "analysis/nonlinear.h"
#include "analysis/record_file.h"
#include "records/record_files.h"
#include "analysis/time_domain.h"
#include "report/collect.h"
#include "report/csv.h"
#include "report/program.h"
#include "report/rows.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr int kPerFolder = 100;

struct Corpus {
  fs::path root;
  std::vector<std::string> files;

  Corpus() {
    std::string pattern = (fs::temp_directory_path() / "beatreport-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;

    std::vector<int16_t> intervals;
    for (const auto& f : fs::directory_iterator(BEAT_RR_DIR)) {
      if (f.path().extension() != ".rr") continue;
      std::ifstream in(f.path());
      int v = 0;
      while (in >> v) intervals.push_back(static_cast<int16_t>(v));
    }
    if (intervals.size() < 2 * analysis::kIntervals) std::abort();

    size_t start = 0;
    for (int g = 1; g <= kFolders; ++g) {
      const fs::path folder = root / ("group" + std::to_string(g));
      fs::create_directories(folder);
      for (int n = 1; n <= kPerFolder; ++n) {
        analysis::Series s;
        for (int i = 0; i < analysis::kIntervals; ++i) {
          s.intervals_ms[i] = intervals[(start + i + 1) % intervals.size()];
        }
        start += 37;  // windows that overlap, so every record differs
        const std::string path = (folder / analysis::record_name(static_cast<int16_t>(n))).string();
        if (!records::write_record(s, path).ok()) std::abort();
        files.push_back(path);
      }
    }
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

// A stream that throws its bytes away, so that the benchmark measures the
// report and not a terminal or a growing string.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return c; }
};

void BM_ReadBytes(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<char> buffer(4096);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : c.files) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      ssize_t n = 0;
      while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) bytes += static_cast<size_t>(n);
      ::close(fd);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.files.size()));
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond);

// The record reader alone over the same files, and the reading and the
// analysis of each file as the report does them, without walk or CSV.
void BM_ReadRecord(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const std::string& path : c.files) {
      analysis::Series s;
      analysis::Reader r;
      if (!records::read_record(path, s, r).ok()) std::abort();
      benchmark::DoNotOptimize(s.intervals_ms.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.files.size()));
}
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMillisecond);

// The reading rules alone, over the files' bytes held in memory.
void BM_ScanRecords(benchmark::State& state) {
  std::vector<std::string> all;
  for (const std::string& path : corpus().files) {
    std::ifstream in(path, std::ios::binary);
    all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (auto _ : state) {
    for (const std::string& bytes : all) {
      analysis::Series s;
      analysis::Reader r;
      analysis::RecordFacts facts;
      analysis::read_record_bytes(bytes, s, r, &facts);
      benchmark::DoNotOptimize(s.intervals_ms.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_ScanRecords)->Unit(benchmark::kMillisecond);

void BM_AnalyseFiles(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const std::string& path : c.files) {
      report::Row row = report::analyse_file({path, "", ""});
      benchmark::DoNotOptimize(row.measures->si);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.files.size()));
}
BENCHMARK(BM_AnalyseFiles)->Unit(benchmark::kMillisecond);

// The table's text alone: the CSV rows of the records' rows, made once.
void BM_CsvRows(benchmark::State& state) {
  std::vector<report::Row> rows;
  for (const std::string& path : corpus().files) rows.push_back(report::analyse_file({path, "", ""}));
  const auto style = state.range(0) ? report::CsvStyle::excel : report::CsvStyle::rfc4180;
  std::string text;
  for (auto _ : state) {
    for (const report::Row& row : rows) {
      report::append_row(text, row, style);
      if (text.size() > 64 * 1024) text.clear();
    }
  }
  benchmark::DoNotOptimize(text.data());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_CsvRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a record's row costs: the columns of the table as it was before
// the compared columns (the indices and the time domain), and the compared
// columns alone (the bands, Poincare, sample entropy, DFA, the artefact
// classes), over the same in-memory series. The whole table must stay
// within twice the time of the first table at one job (BM_Report/1), so
// the compared columns may cost at most the time of reading and
// analysing a file.
std::vector<std::array<double, analysis::kIntervals>> corpus_series() {
  std::vector<std::array<double, analysis::kIntervals>> all;
  for (const std::string& path : corpus().files) {
    analysis::Series s;
    analysis::Reader r;
    if (!records::read_record(path, s, r).ok()) std::abort();
    std::array<double, analysis::kIntervals> rr;
    std::copy(s.intervals_ms.begin(), s.intervals_ms.end(), rr.begin());
    all.push_back(rr);
  }
  return all;
}

void BM_FirstTableColumns(benchmark::State& state) {
  const auto all = corpus_series();
  for (auto _ : state) {
    for (const auto& rr : all) {
      analysis::Series s;
      for (int i = 0; i < analysis::kIntervals; ++i)
        s.intervals_ms[i] = static_cast<int16_t>(rr[static_cast<size_t>(i)]);
      benchmark::DoNotOptimize(report::measure(s).si);
      benchmark::DoNotOptimize(analysis::time_domain(rr).sdnn);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_FirstTableColumns)->Unit(benchmark::kMillisecond);

void BM_ComparedColumns(benchmark::State& state) {
  const auto all = corpus_series();
  for (auto _ : state) {
    for (const auto& rr : all) {
      benchmark::DoNotOptimize(analysis::frequency_domain(rr));
      benchmark::DoNotOptimize(analysis::poincare(rr));
      benchmark::DoNotOptimize(analysis::sample_entropy(rr));
      benchmark::DoNotOptimize(analysis::dfa_alpha1(rr));
      benchmark::DoNotOptimize(analysis::classify_artefacts(rr).data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_ComparedColumns)->Unit(benchmark::kMillisecond);

// Each of them alone: 0 bands, 1 Poincare, 2 sample entropy, 3 DFA, 4 classes.
void BM_ComparedColumn(benchmark::State& state) {
  const auto all = corpus_series();
  for (auto _ : state) {
    for (const auto& rr : all) {
      switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(analysis::frequency_domain(rr)); break;
        case 1: benchmark::DoNotOptimize(analysis::poincare(rr)); break;
        case 2: benchmark::DoNotOptimize(analysis::sample_entropy(rr)); break;
        case 3: benchmark::DoNotOptimize(analysis::dfa_alpha1(rr)); break;
        default: benchmark::DoNotOptimize(analysis::classify_artefacts(rr).data()); break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_ComparedColumn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The steps of the bands alone: 0 the spline sampled at 4 Hz, 1 Welch's
// periodogram of those samples, up to the highest band.
void BM_BandSteps(benchmark::State& state) {
  const auto all = corpus_series();
  std::vector<std::vector<double>> samples;
  for (const auto& rr : all) samples.push_back(analysis::resampled(rr));
  for (auto _ : state) {
    for (size_t i = 0; i < all.size(); ++i) {
      if (state.range(0) == 0) {
        benchmark::DoNotOptimize(analysis::resampled(all[i]).data());
      } else {
        benchmark::DoNotOptimize(
            analysis::welch(samples[i], analysis::kResampleHz, analysis::kWelchSegment, analysis::kHfHz)
                .data());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_BandSteps)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// One long series whole (a day of beats), and with --correct.
void BM_WholeDay(benchmark::State& state) {
  std::vector<double> rr;
  for (const auto& window : corpus_series()) rr.insert(rr.end(), window.begin(), window.end());
  rr.resize(100000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(analysis::frequency_domain(rr));
    benchmark::DoNotOptimize(analysis::sample_entropy(rr));
    benchmark::DoNotOptimize(analysis::dfa_alpha1(rr));
    const auto beats = analysis::classify_artefacts(rr);
    if (state.range(0)) benchmark::DoNotOptimize(analysis::correct_artefacts(rr, beats).rr_ms.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rr.size()));
}
BENCHMARK(BM_WholeDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Collect(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    auto entries = report::collect({c.root.string()}, true);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.files.size()));
}
BENCHMARK(BM_Collect)->Unit(benchmark::kMillisecond);

// The whole report as the program runs it; the argument is --jobs.
void BM_Report(benchmark::State& state) {
  const Corpus& c = corpus();
  report::Options options;
  options.paths = {c.root.string()};
  options.recursive = true;
  options.jobs = static_cast<int>(state.range(0));
  NullBuffer null;
  std::ostream out(&null);
  std::ostream err(&null);
  for (auto _ : state) {
    if (report::tabulate(options, out, err) != 0) state.SkipWithError("the report failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.files.size()));
}
BENCHMARK(BM_Report)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
