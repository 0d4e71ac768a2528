// The command line of beatreport and the run over all records.
//
// The table is written in the order of the entries, whatever the number of
// worker threads: the entries are taken in batches, the threads of a batch
// read, analyse and (with --png) draw their records into slots of their
// own, and the main thread then writes the batch's rows and messages in
// order. Output is gathered in a buffer and written in large pieces.
//
// Every failure of one record (a file that cannot be read, a picture that
// cannot be written) is reported on standard error, shown in that record's
// row, and turns the final status to 1; the other records go on. Only what
// stops the whole report (a bad command line, unusable fonts, an output or
// picture folder that cannot be made) ends it early.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/pixels/font.h"
#include "platform/text/message.h"
#include "report/report.h"

namespace report {

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "beatreport";
constexpr size_t kFlushBytes = 1 << 16;
constexpr int kMaxJobs = 64;

// Parses a whole decimal number in 1..kMaxJobs.
std::optional<int> parse_jobs(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMaxJobs) {
    return std::nullopt;
  }
  return value;
}

int default_jobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, static_cast<unsigned>(kMaxJobs)));
}

// Runs work(i) for i in [first, last) on `jobs` threads (the caller's
// thread among them).
template <class F>
void parallel_for(size_t first, size_t last, int jobs, F&& work) {
  const size_t count = last - first;
  const size_t threads = std::min<size_t>(static_cast<size_t>(jobs), count);
  if (threads <= 1) {
    for (size_t i = first; i < last; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{first};
  auto loop = [&] {
    for (size_t i = next++; i < last; i = next++) work(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(loop);
  loop();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args) {
  Options o;
  o.jobs = default_jobs();
  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
      o.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_paths = true;
      continue;
    }
    // An option with a value takes it after "=" (or right after its short
    // form) or as the next argument.
    auto value_of = [&](std::string_view long_name, std::string_view short_name,
                        std::string& value, std::string& error) -> bool {
      const std::string prefix = std::string(long_name) + "=";
      if (arg.starts_with(prefix)) {
        value = arg.substr(prefix.size());
      } else if (!short_name.empty() && arg.size() > short_name.size() && arg.starts_with(short_name)) {
        value = arg.substr(short_name.size());  // -j4, -otable.csv
      } else if (arg == long_name || (!short_name.empty() && arg == short_name)) {
        if (i + 1 >= args.size()) {
          error = "option '" + arg + "' needs a value";
          return true;
        }
        value = args[++i];
      } else {
        return false;
      }
      if (value.empty()) error = "option '" + std::string(long_name) + "' needs a value";
      return true;
    };
    std::string value;
    std::string error;
    if (arg == "--recursive" || arg == "-r") {
      o.recursive = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version" || arg == "-V") {
      o.version = true;
    } else if (value_of("--output", "-o", value, error)) {
      if (!error.empty()) return {std::nullopt, error};
      o.output = value;
    } else if (value_of("--png", "", value, error)) {
      if (!error.empty()) return {std::nullopt, error};
      o.png_dir = value;
    } else if (value_of("--font-dir", "", value, error)) {
      if (!error.empty()) return {std::nullopt, error};
      o.font_dir = value;
    } else if (value_of("--jobs", "-j", value, error)) {
      if (!error.empty()) return {std::nullopt, error};
      const auto jobs = parse_jobs(value);
      if (!jobs) {
        return {std::nullopt, "option '--jobs' takes a number from 1 to " + std::to_string(kMaxJobs)};
      }
      o.jobs = *jobs;
    } else {
      return {std::nullopt, "unknown option '" + arg + "'"};
    }
  }
  if (o.paths.empty() && !o.help && !o.version) return {std::nullopt, "no PATH given"};
  return {o, {}};
}

std::string usage() {
  return R"(beatreport: tabulates the indices of variational pulsometry of many records as one CSV table.

Usage: beatreport [options] PATH...

Each PATH is a record file (read whatever its name) or a folder. A folder
contributes its record files: names of the form Vexa<number>.dat, where
"Vexa" and ".dat" may be in any letter case and <number> is any text, empty
included (Vexa7.dat, VEXA7.DAT, vexa07.dat). Other files are left alone.

Options:
  -r, --recursive      also search every folder below each folder PATH
                       (links to folders are not followed)
  -o, --output FILE    write the table to FILE instead of standard output
      --png DIR        also write each record's result screen to DIR as PNG,
                       named after its path below the folder PATH, with "/"
                       made "_" and ".dat" made ".png" (group1/Vexa7.dat ->
                       group1_Vexa7.png); a name already taken, ignoring
                       letter case, gets ~2, ~3, ... before ".png"
      --font-dir DIR   folder of the console fonts for --png
                       (default /usr/share/consolefonts)
  -j, --jobs N         records read and analysed at once (default: the number
                       of processors); the table's order does not change
  -h, --help           show this text
  -V, --version        show the version

The table (RFC 4180: comma separated, CR LF line ends, a field with a comma,
a quote or a line break in double quotes with its quotes doubled) has a
header row and one row per record, sorted by folder, then by record number
(numerically when it is all digits: Vexa2.dat before Vexa10.dat; such names
first), then by file name. Numbers are the shortest decimal text that reads
back as the exact value computed; a zero divided by the negative dX of a
record without classified intervals stays -0, as the screen shows -0.0.

Columns, as beatview computes and shows them:
  path          the file, as found from the PATH given
  amo           AMo, per cent of the 100 intervals in the modal 50 ms class
  mo            Mo, centre of the modal class, s
  dx            dX, width of the run of occupied classes around the mode, s
  ivr           IVR = AMo / dX
  papr          PAPR = AMo / Mo
  vpr           VPR = 1 / (Mo * dX)
  in            IN = AMo / (2 * Mo * dX), the stress index with Mo and dX
  sm            sum of the 100 intervals, ms
  hr            mean heart rate, beats per minute (empty when sm is 0)
Further columns, in the conventions of other HRV tools, over all 100 intervals:
  n_classified  intervals within 201..1500 ms (those in the histogram)
  min_ms        shortest interval, ms
  max_ms        longest interval, ms
  range_s       max - min (MxDMn), s
  median_s      median interval (mean of the 50th and 51st), s
  si_median_range  Baevsky's stress index with the median in place of Mo and
                the range in place of dX: AMo / (2 * median * range);
                empty when the range is 0 or the median is not positive
  si_sqrt       its square root, the form some HRV software reports as
                "stress index"
  error         empty for a good row; otherwise why the record is missing,
                and the other columns are empty (a picture that could not
                be written keeps the values)

Exit status: 0 when every PATH and record was read (and drawn), 1 when any
failed (each is reported on standard error and in its row), 2 for a bad
command line or unusable fonts.
)";
}

int run(const Options& options, std::ostream& out, std::ostream& err) {
  auto say = [&err](const std::string& text) {
    err << kName << ": " << platform::printable(text) << '\n';
  };

  std::optional<platform::Fonts> fonts;
  if (!options.png_dir.empty()) {
    try {
      fonts.emplace(platform::load_fonts(options.font_dir));
    } catch (const platform::FontError& e) {
      say(e.what());
      return kUsageStatus;
    }
    std::error_code ec;
    fs::create_directories(options.png_dir, ec);
    if (ec || !fs::is_directory(options.png_dir)) {
      say("cannot make the picture folder " + options.png_dir + ": " +
          (ec ? ec.message() : "it is not a folder"));
      return kFailureStatus;
    }
  }

  std::ofstream file;
  std::ostream* sink = &out;
  if (!options.output.empty()) {
    file.open(options.output, std::ios::binary | std::ios::trunc);
    if (!file) {
      say("cannot write " + options.output + ": " + std::error_code(errno, std::generic_category()).message());
      return kFailureStatus;
    }
    sink = &file;
  }

  const std::vector<Entry> entries = collect(options.paths, options.recursive);
  if (entries.empty()) {
    // Not a failure, but an empty table is easily a folder given without
    // --recursive whose records lie in folders below it.
    say(options.recursive ? "no record files found"
                          : "no record files found (folders below a PATH are searched with --recursive)");
  }
  std::vector<std::string> pictures;
  std::optional<Painter> painter;
  if (fonts) {
    pictures = picture_names(entries);
    painter.emplace(*fonts);
  }

  bool failed = false;
  std::string text;
  text.reserve(2 * kFlushBytes);
  append_header(text);

  const int jobs = std::max(1, options.jobs);
  const size_t batch = static_cast<size_t>(jobs) * 32;
  std::vector<Row> rows(std::min(batch, entries.size()));
  for (size_t first = 0; first < entries.size(); first += batch) {
    const size_t last = std::min(entries.size(), first + batch);
    parallel_for(first, last, jobs, [&](size_t i) {
      Row& row = rows[i - first];
      row = analyse_file(entries[i]);
      if (row.error.empty() && painter) {
        try {
          painter->paint(row.series, (fs::path(options.png_dir) / pictures[i]).string());
        } catch (const std::exception& e) {  // PngError, or no memory for the picture
          row.error = std::string("picture not written: ") + e.what();
        }
      }
    });
    for (size_t i = first; i < last; ++i) {
      const Row& row = rows[i - first];
      if (!row.error.empty()) {
        say(row.path + ": " + row.error);
        failed = true;
      }
      append_row(text, row);
      if (text.size() >= kFlushBytes) {
        sink->write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
      }
    }
  }
  sink->write(text.data(), static_cast<std::streamsize>(text.size()));
  sink->flush();
  if (file.is_open()) file.close();
  if (!*sink) {  // the file's close is part of the check
    say("cannot write the table" + (options.output.empty() ? std::string() : " to " + options.output));
    failed = true;
  }
  return failed ? kFailureStatus : 0;
}

int main_program(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = parse_options(args);
  if (!parsed.options) {
    std::cerr << kName << ": " << parsed.error << "\nTry '" << kName << " --help'.\n";
    return kUsageStatus;
  }
  if (parsed.options->help) {
    std::cout << usage() << std::flush;
    return 0;
  }
  if (parsed.options->version) {
    std::cout << kName << ' ' << BEAT_VERSION << '\n' << std::flush;
    return 0;
  }
  std::ios::sync_with_stdio(false);
  return run(*parsed.options, std::cout, std::cerr);
}

}  // namespace report
