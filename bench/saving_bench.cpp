// How long a save takes in a folder that already holds many records under
// the old machine's upper-case names (VEXA1.DAT ... VEXA40000.DAT), which
// the lookup can only find by listing the folder. This is the time between
// ESC on the result screen and the end of the program, with nothing on the
// screen; it must stay well under a second at 40,000 names.
//
// The folder is made once per size in a temporary folder; each iteration
// saves one record and removes it again outside the timing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/series.h"
#include "recorder/saving.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path root;
  explicit Folder(int names) {
    std::string pattern = (fs::temp_directory_path() / "beatrec-saving-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    for (int n = 1; n <= names; ++n) {
      const std::string path = (root / ("VEXA" + std::to_string(n) + ".DAT")).string();
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_SaveAmongUpperCaseNames(benchmark::State& state) {
  const Folder folder(static_cast<int>(state.range(0)));
  analysis::Series series;
  for (int i = 0; i < analysis::kIntervals; ++i) series.intervals_ms[i] = static_cast<int16_t>(701 + i);
  const recorder::SearchPlaces places{folder.root.string(), std::nullopt};
  for (auto _ : state) {
    recorder::Saving saving;
    const recorder::SaveResult result = recorder::save_record(saving, series, places);
    if (!result.ok()) std::abort();
    state.PauseTiming();
    fs::remove(result.value().path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveAmongUpperCaseNames)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
