// The command line of beatreport and the run over all records.
//
// The table is written in the order of the entries, whatever the number of
// worker threads: the threads, started once, read, analyse and (with --png)
// draw the records into slots of their own, and the main thread writes the
// rows and messages in order as they become ready (report/jobs.h). Output
// is gathered in a buffer and written in large pieces.
//
// Every failure of one record (a file that cannot be read, a picture that
// cannot be written) is reported on standard error, shown in that record's
// row, and turns the final status to 1; the other records go on. Only what
// stops the whole report (a bad command line, unusable fonts, an output or
// picture folder that cannot be made) ends it early.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <thread>
#include <type_traits>

#include "platform/host/options.h"
#include "platform/pixels/font.h"
#include "platform/text/message.h"
#include "report/collect.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/jobs.h"
#include "report/options.h"
#include "report/output.h"
#include "report/pictures.h"
#include "report/program.h"
#include "report/progress.h"
#include "report/rows.h"
#include "report/workbook.h"

namespace report {

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "beatreport";
constexpr size_t kFlushBytes = 1 << 16;
constexpr int kMaxJobs = 64;

constexpr long kMaxWindow = 1000000;
// The rows of a workbook's sheet.
constexpr size_t kMaxSheetRows = 1048576;
// Thrown when the rows to come would not fit the sheet.
struct SheetFull {};
// Standard input read for "-": as much as the largest RR file.
constexpr size_t kMaxStdinBytes = 64 * 1024 * 1024;

// Whether the program started with its standard input closed. The
// descriptor is then given /dev/null, so that no file the run opens takes
// its number and is read as standard input by mistake.
bool stdin_was_closed = false;

// What "-" stands for.
struct StdinRead {
  std::string bytes;
  std::string error;           // why it could not be read
  std::optional<FileId> file;  // a regular file's identity
  bool too_large = false;
};

// What standard input holds, up to the limit. The process's own standard
// input is read by its descriptor, so that a read error (a folder given as
// input, a closed descriptor) is told as such rather than taken for an
// empty input.
StdinRead read_stdin(std::istream& in) {
  StdinRead got;
  char chunk[1 << 16];
  if (&in != &std::cin) {
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      got.bytes.append(chunk, static_cast<size_t>(in.gcount()));
      if (got.bytes.size() > kMaxStdinBytes) got.too_large = true;
      if (got.too_large) break;
    }
    return got;
  }
  if (stdin_was_closed) {
    got.error = base::reason(EBADF);
    return got;
  }
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) {
    got.error = base::reason(errno);
    return got;
  }
  if (S_ISREG(st.st_mode)) {
    got.file = FileId{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  }
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      got.error = base::reason(errno);
      return got;
    }
    if (n == 0) return got;
    got.bytes.append(chunk, static_cast<size_t>(n));
    if (got.bytes.size() > kMaxStdinBytes) {
      got.too_large = true;
      return got;
    }
  }
}

// What a run that found nothing looked for, and how it might find more.
std::string nothing_found(const Options& o, long rr_skipped) {
  std::string text = o.rr ? "no record files or RR series found (looked for Vexa<number>.dat, and "
                            "*.rr, *.txt and *.csv, in any letter case"
                          : "no record files found (looked for Vexa<number>.dat in any letter case";
  if (!o.recursive) text += "; folders below a PATH are searched with --recursive";
  if (rr_skipped > 0) {
    text += "; " + std::to_string(rr_skipped) + (rr_skipped == 1 ? " file" : " files") +
            " named as an RR series (*.rr, *.txt, *.csv) left alone: read them with --rr";
  }
  return text + ")";
}

// The table alone is read on one thread unless --jobs says otherwise: a
// record's share of it is mostly opening and reading a small file, and the
// process's table of open files is one, shared by all threads, so that
// threads spend 1.3 to 1.8 times the processor time of one thread to save
// some tens of milliseconds on ten thousand records, time that a busy
// machine's other users lose. Pictures are drawn on the processor, and
// there every processor helps.
constexpr unsigned kTableJobs = 1;

int default_jobs(bool pictures) {
  const unsigned n = std::thread::hardware_concurrency();
  const unsigned most = pictures ? static_cast<unsigned>(kMaxJobs) : kTableJobs;
  return static_cast<int>(std::clamp(n, 1u, most));
}

}  // namespace

ParseResult parse_options(const std::vector<std::string>& args) {
  Options o;
  o.jobs = 0;  // not given
  using Reason = std::optional<std::string>;
  // The options that take a value, and what each does with it: nothing, or
  // the reason the value is no good.
  struct Valued {
    std::string_view long_name;
    std::string_view short_name;  // empty for none
    std::function<Reason(const std::string&)> take;
  };
  const auto number = [](std::string_view name, long lo, long hi, auto& into) {
    return [name, lo, hi, &into](const std::string& value) -> Reason {
      const std::optional<long> n = platform::parse_number(value, lo, hi);
      if (!n) {
        return "option '" + std::string(name) + "' takes a number from " + std::to_string(lo) + " to " +
               std::to_string(hi);
      }
      into = static_cast<std::remove_reference_t<decltype(into)>>(*n);
      return std::nullopt;
    };
  };
  const auto text = [](std::string& into) {
    return [&into](const std::string& value) -> Reason {
      into = value;
      return std::nullopt;
    };
  };
  const Valued valued[] = {
      {"--window", "",
       [&o,
        window = number("--window", 3, kMaxWindow, o.windows.length)](const std::string& value) -> Reason {
         o.windows.whole = value == "all";
         if (o.windows.whole) return std::nullopt;
         if (const Reason wrong = window(value)) return *wrong + ", or all";
         return std::nullopt;
       }},
      {"--step", "", number("--step", 1, kMaxWindow, o.windows.step)},
      {"--unit", "",
       [&o](const std::string& value) -> Reason {
         if (value != "ms" && value != "s") return "option '--unit' takes ms or s";
         o.windows.unit = value == "s" ? analysis::RrUnit::s : analysis::RrUnit::ms;
         return std::nullopt;
       }},
      {"--csv", "",
       [&o](const std::string& value) -> Reason {
         if (value != "rfc4180" && value != "excel") return "option '--csv' takes rfc4180 or excel";
         o.csv = value == "excel" ? CsvStyle::excel : CsvStyle::rfc4180;
         return std::nullopt;
       }},
      {"--output", "-o", text(o.output)},
      {"--png", "", text(o.png_dir)},
      {"--font-dir", "", text(o.font_dir)},
      {"--jobs", "-j", number("--jobs", 1, kMaxJobs, o.jobs)},
  };

  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
      o.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_paths = true;
    } else if (arg == "--recursive" || arg == "-r") {
      o.recursive = true;
    } else if (arg == "--rr") {
      o.rr = true;
    } else if (arg == "--correct") {
      o.windows.correct = true;
    } else if (arg == "--quiet" || arg == "-q") {
      o.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version" || arg == "-V") {
      o.version = true;
    } else {
      // An option with a value takes it after "=" (or right after its
      // short form) or as the next argument.
      const Valued* option = nullptr;
      std::string value;
      for (const Valued& v : valued) {
        const std::string prefix = std::string(v.long_name) + "=";
        if (arg.starts_with(prefix)) {
          value = arg.substr(prefix.size());
        } else if (!v.short_name.empty() && arg.size() > v.short_name.size() &&
                   arg.starts_with(v.short_name)) {
          value = arg.substr(v.short_name.size());  // -j4, -otable.csv
        } else if (arg == v.long_name || (!v.short_name.empty() && arg == v.short_name)) {
          if (i + 1 >= args.size()) return {std::nullopt, "option '" + arg + "' needs a value"};
          value = args[++i];
        } else {
          continue;
        }
        option = &v;
        break;
      }
      if (option == nullptr) return {std::nullopt, "unknown option '" + arg + "'"};
      if (value.empty())
        return {std::nullopt, "option '" + std::string(option->long_name) + "' needs a value"};
      if (const Reason wrong = option->take(value)) return {std::nullopt, *wrong};
    }
  }
  if (o.paths.empty() && !o.help && !o.version) return {std::nullopt, "no PATH given"};
  // "-" is standard output, as it is standard input among the PATHs.
  if (o.output == kStdin) o.output.clear();
  const std::string_view output_name = std::string_view(o.output).substr(o.output.rfind('/') + 1);
  if (output_name.size() == 5 && is_workbook_name("x" + std::string(output_name))) {
    return {std::nullopt,
            "option '--output' takes a file name before the extension, not " + o.output + " alone"};
  }
  if (o.jobs == 0) o.jobs = default_jobs(!o.png_dir.empty());
  return {o, {}};
}

std::string usage() {
  return R"(beatreport: tabulates the indices of variational pulsometry of many records as one CSV table.

Usage: beatreport [options] PATH...

Each PATH is a file, a folder, or "-" for standard input. A file named
*.rr, *.txt or *.csv (any letter case) is an RR series: one interval per
line, in ms (see --unit), with "#" comments and an optional header line
(letters that are no part of a number); a byte 26 ends the text. A file that
starts with the header row of a table of beatreport's is left out.
Any other file is read as a record, whatever its name. A folder contributes
its record files: names of the form Vexa<number>.dat, where "Vexa" and
".dat" may be in any letter case and <number> is any text, empty included
(Vexa7.dat, VEXA7.DAT, vexa07.dat); with --rr also its RR series. Other
files are left alone. Standard input is a record when its first line ends
in a blank and CR LF, as a record's lines do, and an RR series otherwise.

Options:
  -r, --recursive      also search every folder below each folder PATH
                       (links to folders are not followed)
      --rr             also read the RR series files found in folders
      --window N|all   intervals in each window of an RR series (default
                       100; the indices of variational pulsometry need 100);
                       all: each series whole, one row per file
      --step M         intervals from one window's start to the next
                       (default 100)
      --unit ms|s      the unit of the RR series' values (default ms)
      --correct        correct the artefacts that the artefact columns count
                       before the time-domain, frequency and nonlinear values
                       (a missed beat's interval split in two, an extra
                       beat's merged with the next, the others interpolated);
                       the indices of variational pulsometry and the
                       artefact counts keep the intervals as read
  -o, --output FILE    write the table to FILE instead of standard output
                       ("-"); FILE.xlsx is written as an Excel workbook
                       (at most 1048576 rows)
      --csv rfc4180|excel  the CSV's dialect: RFC 4180 (the default), or for
                       Excel where the decimal separator is a comma: a UTF-8
                       byte order mark, ";" between fields, decimal commas
      --png DIR        also write each record's result screen to DIR as PNG,
                       named after its path below the folder PATH, with "/"
                       made "_" and ".dat" made ".png" (group1/Vexa7.dat ->
                       group1_Vexa7.png); a name already taken, ignoring
                       letter case, gets ~2, ~3, ... before ".png"
      --font-dir DIR   folder of the console fonts for --png
                       (default /usr/share/consolefonts)
  -j, --jobs N         records read and analysed at once (default: the number
                       of processors with --png, otherwise 1); the table's
                       order does not change
  -q, --quiet          no progress line (otherwise shown on standard error
                       when it is a terminal and the run takes over 2 s)
  -h, --help           show this text
  -V, --version        show the version

The table (RFC 4180: comma separated, CR LF line ends, a field with a comma,
a quote or a line break in double quotes with its quotes doubled) has a
header row and one row per record or window, sorted by folder, then by
record number
(numerically when it is all digits: Vexa2.dat before Vexa10.dat; such names
first), then by file name. Numbers are the shortest decimal text that reads
back as the exact value computed; a zero divided by the negative dX of a
record without classified intervals stays -0, as the screen shows -0.0.
Text is UTF-8, other bytes written as \xNN; a text cell that starts with
=, +, - or @ gets a leading ' so that a spreadsheet does not run it.

)" + columns_help() +
         R"(
Exit status: 0 when every PATH and record was read (and drawn), 1 when any
failed (each is reported on standard error and in its row), when nothing
was found to read, or when the table could not be written, 2 for a bad
command line or unusable fonts.
)";
}

int tabulate(const Options& options, std::ostream& out, std::ostream& err) {
  return tabulate(options, std::cin, out, err);
}

namespace {

int run_report(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  std::optional<Progress> progress;
  auto say = [&err, &progress](const std::string& text) {
    if (progress) progress->clear();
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

  const Collected collected = collect(options.paths, Search{options.recursive, options.rr});
  const std::vector<Entry>& entries = collected.entries;
  // The output is made after the walk, so that its temporary file is never
  // one of the files found.
  const bool workbook = is_workbook_name(options.output);
  TableOutput file;
  std::optional<Workbook> book;
  if (!options.output.empty()) {
    if (const base::Result<void> opened = file.open(options.output, workbook); !opened.ok()) {
      say("cannot write " + options.output + ": " + opened.error().text);
      return kFailureStatus;
    }
  }
  if (entries.empty()) {
    say(nothing_found(options, collected.rr_skipped));
    return kFailureStatus;  // the output, if any, is left as it was
  }
  // A sheet holds a fixed number of rows. Every entry gives a row at least,
  // and a series tells its count of windows before they are made, so that
  // a table too large is refused before the time to write it is spent.
  const std::string too_many_rows = "more than the " + std::to_string(kMaxSheetRows) +
                                    " rows that a workbook's sheet holds, the header row included; "
                                    "write the table as CSV instead";
  if (workbook && entries.size() + 1 > kMaxSheetRows) {
    say("cannot write " + options.output + ": " + too_many_rows);
    return kFailureStatus;
  }
  if (workbook) book.emplace(file.work_path(), file.work_folder());
  // Standard input, read whole before the rows are made, as "-" may
  // appear anywhere in the sorted table.
  auto is_stdin = [](const Entry& e) { return e.path == kStdin && e.relative.empty(); };
  std::optional<StdinRead> stdin_read;
  if (std::any_of(entries.begin(), entries.end(), is_stdin)) {
    stdin_read = read_stdin(in);
    if (stdin_read->too_large) {
      say("standard input holds more than 64 MiB, more than any record or RR series");
      return kFailureStatus;
    }
  }

  std::optional<base::Error> write_error;  // the first failure to write the table
  // The reason why standard output failed, taken from errno at the moment
  // the stream went bad: later calls (reading records, drawing pictures)
  // would overwrite it. A stream that fails without a system call leaves
  // it 0.
  int out_errno = 0;
  auto to_out = [&](auto&& operation) {
    if (!out) return;
    errno = 0;
    operation();
    if (!out) out_errno = errno;
  };
  auto emit = [&](std::string& text) {
    if (book) return;
    if (options.output.empty()) {
      to_out([&] { out.write(text.data(), static_cast<std::streamsize>(text.size())); });
    } else if (!write_error) {
      if (base::Result<void> written = file.write(text); !written.ok()) write_error = written.error();
    }
    text.clear();
  };

  std::vector<std::string> pictures;
  std::optional<Painter> painter;
  if (fonts) {
    pictures = picture_names(entries);
    painter.emplace(*fonts);
  }

  bool failed = false;
  std::optional<std::string> input_is_output;  // the input that --output would replace
  std::string text;
  text.reserve(2 * kFlushBytes);
  append_header(text, options.csv);
  progress.emplace(err, progress_wanted(err, options.quiet), entries.size());

  // Each row goes to the table as soon as it and every row before it are
  // made, so that memory holds a few pieces of the table at a time however
  // long it grows.
  long rows_taken = 0;
  auto take = [&](const Row& row) {
    ++rows_taken;
    if (book && static_cast<size_t>(rows_taken) + 1 > kMaxSheetRows) throw SheetFull();
    if (!row.error.empty()) {
      say(row.path + ": " + row.error);
      failed = true;
    }
    if (row.file && row.file == file.replaced() && !input_is_output) input_is_output = row.path;
    if (book) {
      book->add(row);
    } else {
      append_row(text, row, options.csv);
      if (text.size() >= kFlushBytes) emit(text);
    }
  };
  // The windows of a series are made in pieces, on the workers when there
  // are several, and handed on in order. Within a piece, overlapping
  // windows carry their time-domain values from one to the next; on one
  // thread, where a single piece is in hand at a time, a piece spans as
  // many windows as one window's length holds steps, so that a long window
  // is measured whole once a piece.
  auto take_series = [&](size_t entry, const RrSeries& series) {
    const long count = series.count();
    constexpr long kWindowsAtOnce = 64;
    constexpr long kMostWindowsAtOnce = 4096;
    const long at_once = options.jobs > 1 ? kWindowsAtOnce
                                          : std::clamp(series.windows.length / series.windows.step,
                                                       kWindowsAtOnce, kMostWindowsAtOnce);
    if (book && static_cast<size_t>(rows_taken + count) + 1 > kMaxSheetRows) throw SheetFull();
    long taken = 0;
    run_in_order<std::vector<Row>>(
        static_cast<size_t>((count + at_once - 1) / at_once), options.jobs,
        [&](size_t piece, std::vector<Row>& rows) {
          rows.clear();
          const long first = static_cast<long>(piece) * at_once;
          series.rows(first, std::min(count, first + at_once), rows);
        },
        [&](size_t, const std::vector<Row>& rows) {
          for (const Row& row : rows) {
            take(row);
            progress->row(entry, static_cast<double>(++taken) / static_cast<double>(count), true);
          }
        });
  };

  try {
    run_in_order<Made>(
        entries.size(), options.jobs,
        [&](size_t i, Made& made) {
          if (is_stdin(entries[i]) && !stdin_read->error.empty()) {
            made = Made();
            made.rows.push_back(Row{});
            made.rows[0].path = entries[i].path;
            made.rows[0].error = stdin_read->error;
            return;
          }
          made = prepare_entry(entries[i], options.windows, stdin_read ? &stdin_read->bytes : nullptr);
          // Standard input may be the very file that --output names.
          if (is_stdin(entries[i])) {
            for (Row& row : made.rows) row.file = stdin_read->file;
            if (made.series) made.series->file = stdin_read->file;
          }
          for (Row& row : made.rows) {
            if (!row.error.empty() || !row.record || !painter) continue;
            try {
              const base::Result<void> painted =
                  painter->paint(row.series, (fs::path(options.png_dir) / pictures[i]).string());
              if (!painted.ok()) row.error = "picture not written: " + painted.error().text;
            } catch (const std::exception& e) {  // no memory for the picture
              row.error = std::string("picture not written: ") + e.what();
            }
          }
        },
        [&](size_t i, Made& made) {
          if (!made.skipped.empty()) say(entries[i].path + ": " + made.skipped);
          for (const Row& row : made.rows) {
            take(row);
            progress->row(i, 1, false);
          }
          if (made.series) take_series(i, *made.series);
          made = Made();  // a long series's intervals go now, not when the slot is next used
        });
  } catch (const SheetFull&) {
    say("cannot write " + options.output + ": " + too_many_rows);
    return kFailureStatus;  // the output's temporary folder goes with `file`
  }
  emit(text);
  progress->clear();

  if (rows_taken == 0) {
    // Every input was a table of this program's, left out: there is
    // nothing to tabulate, and an output file stays as it was.
    say("nothing to tabulate: every input is a table that beatreport wrote");
    return kFailureStatus;
  }
  if (input_is_output) {
    say("the output " + options.output + " is also an input (" + *input_is_output +
        "): the table is not written, and the file stays as it was");
    return kFailureStatus;
  }
  if (book && !write_error) {
    if (base::Result<void> closed = book->close(); !closed.ok()) write_error = closed.error();
  }
  if (!options.output.empty() && !write_error) {
    if (base::Result<void> committed = file.commit(); !committed.ok()) write_error = committed.error();
  }
  if (options.output.empty()) {
    to_out([&] { out.flush(); });
    if (!out)
      write_error = out_errno != 0 ? base::Error::from_errno(out_errno)
                                   : base::Error::from_text("the output stream failed");
  }
  if (write_error) {
    say("cannot write the table" + (options.output.empty() ? std::string() : " to " + options.output) + ": " +
        write_error->text);
    failed = true;
  }
  return failed ? kFailureStatus : 0;
}

}  // namespace

int tabulate(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  // What stops the report half way (no memory left, above all) ends it
  // with one line and the failure status. By then the output's temporary
  // file and folder are gone, as the objects that made them have been
  // destroyed on the way here, and a table file named by --output is as
  // it was.
  const char* what = nullptr;
  std::string reason;
  try {
    return run_report(options, in, out, err);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    try {
      reason = e.what();
    } catch (...) {}
    what = reason.c_str();
  }
  // A pipe or a device has had the rows so far; a file is replaced only
  // by a whole table.
  struct stat st {};
  const bool direct = options.output.empty() || (::stat(options.output.c_str(), &st) == 0 &&
                                                 (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)));
  err << kName << ": stopped: " << what;
  if (direct) {
    err << "; the table is incomplete";
  } else {
    err << "; the table is not written, and " << platform::printable(options.output) << " stays as it was";
  }
  err << '\n';
  return kFailureStatus;
}

int main_program(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = parse_options(args);
  if (!parsed.options) {
    // The error quotes the argument, which may hold a line break or a
    // terminal's control bytes: it is escaped as every other line is.
    std::cerr << kName << ": " << platform::printable(parsed.error + platform::see_help(kName)) << "\n";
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
  if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) {
    stdin_was_closed = true;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0 && null != STDIN_FILENO) ::close(null);  // fd 0 was free, so it is 0
  }
  std::ios::sync_with_stdio(false);
  return tabulate(*parsed.options, std::cout, std::cerr);
}

}  // namespace report
