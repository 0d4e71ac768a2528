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

#include "base/command_line.h"
#include "base/result.h"
#include "platform/pixels/font.h"
#include "platform/text/message.h"
#include "report/collect.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/entry.h"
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
using base::Error;
using base::Result;

namespace {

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

namespace {

// An option of the report's that takes a value; an empty value is no value.
base::Option valued(std::string name, char letter, std::string value_name, std::string help,
                    std::function<Result<void>(const std::string&)> take) {
  return {.name = name,
          .letter = letter,
          .value = base::Option::Value::required,
          .value_name = std::move(value_name),
          .help = std::move(help),
          .take = [name, take = std::move(take)](const std::optional<std::string>& value) -> Result<void> {
            if (value->empty()) return Error::from_text("option '--" + name + "' needs a value");
            return take(*value);
          }};
}

// A whole number from `lo` to `hi` into `into`.
template <class T>
std::function<Result<void>(const std::string&)> number(std::string name, long lo, long hi, T& into) {
  return [name, lo, hi, &into](const std::string& value) -> Result<void> {
    const std::optional<long> n = base::parse_number(value, lo, hi);
    if (!n) {
      return Error::from_text("option '--" + name + "' takes a number from " + std::to_string(lo) + " to " +
                              std::to_string(hi));
    }
    into = static_cast<T>(*n);
    return {};
  };
}

std::function<Result<void>(const std::string&)> text(std::string& into) {
  return [&into](const std::string& value) -> Result<void> {
    into = value;
    return {};
  };
}

// The options of the series' windows: --window, --step, --unit, --correct.
std::vector<base::Option> window_options(Windows& w) {
  const auto window = number("window", 3, kMaxWindow, w.length);
  const auto whole_or_window = [&w, window](const std::string& value) -> Result<void> {
    w.whole = value == "all";
    if (w.whole) return {};
    if (const Result<void> wrong = window(value); !wrong.ok())
      return Error::from_text(wrong.error().text + ", or all");
    return {};
  };
  const auto unit = [&w](const std::string& value) -> Result<void> {
    if (value != "ms" && value != "s") return Error::from_text("option '--unit' takes ms or s");
    w.unit = value == "s" ? analysis::RrUnit::s : analysis::RrUnit::ms;
    return {};
  };
  return {valued("window", 0, "N|all",
                 "intervals in each window of an RR series (default\n"
                 "100; the indices of variational pulsometry need 100);\n"
                 "all: each series whole, one row per file",
                 whole_or_window),
          valued("step", 0, "M", "intervals from one window's start to the next\n(default 100)",
                 number("step", 1, kMaxWindow, w.step)),
          valued("unit", 0, "ms|s", "the unit of the RR series' values (default ms)", unit),
          base::flag("correct", 0,
                     "correct the artefacts that the artefact columns count\n"
                     "before the time-domain, frequency and nonlinear values\n"
                     "(a missed beat's interval split in two, an extra\n"
                     "beat's merged with the next, the others interpolated);\n"
                     "the indices of variational pulsometry and the\n"
                     "artefact counts keep the intervals as read",
                     w.correct)};
}

// The options of what is written: --output, --csv, --png, --font-dir.
std::vector<base::Option> output_options(Options& o) {
  const auto csv = [&o](const std::string& value) -> Result<void> {
    if (value != "rfc4180" && value != "excel")
      return Error::from_text("option '--csv' takes rfc4180 or excel");
    o.csv = value == "excel" ? CsvStyle::excel : CsvStyle::rfc4180;
    return {};
  };
  return {
      valued("output", 'o', "FILE",
             "write the table to FILE instead of standard output\n"
             "(\"-\"); FILE.xlsx is written as an Excel workbook\n"
             "(at most 1048576 rows)",
             text(o.output)),
      valued("csv", 0, "rfc4180|excel",
             "the CSV's dialect: RFC 4180 (the default), or for\n"
             "Excel where the decimal separator is a comma: a UTF-8\n"
             "byte order mark, \";\" between fields, decimal commas",
             csv),
      valued("png", 0, "DIR",
             "also write each record's result screen to DIR as PNG,\n"
             "named after its path below the folder PATH, with \"/\"\n"
             "made \"_\" and \".dat\" made \".png\" (group1/Vexa7.dat ->\n"
             "group1_Vexa7.png); a name already taken, ignoring\n"
             "letter case, gets ~2, ~3, ... before \".png\"",
             text(o.png_dir)),
      valued("font-dir", 0, "DIR", "folder of the console fonts for --png\n(default /usr/share/consolefonts)",
             text(o.font_dir))};
}

// The whole table, in the order of the help.
std::vector<base::Option> option_table(Options& o) {
  std::vector<base::Option> table = {
      base::flag("recursive", 'r',
                 "also search every folder below each folder PATH\n(links to folders are not followed)",
                 o.recursive),
      base::flag("rr", 0, "also read the RR series files found in folders", o.rr)};
  for (std::vector<base::Option> part : {window_options(o.windows), output_options(o)}) {
    for (base::Option& option : part) table.push_back(std::move(option));
  }
  table.push_back(valued("jobs", 'j', "N",
                         "records read and analysed at once (default: the number\n"
                         "of processors with --png, otherwise 1); the table's\n"
                         "order does not change",
                         number("jobs", 1, kMaxJobs, o.jobs)));
  table.push_back(base::flag("quiet", 'q',
                             "no progress line (otherwise shown on standard error\n"
                             "when it is a terminal and the run takes over 2 s)",
                             o.quiet));
  table.push_back(base::flag("help", 'h', "show this text", o.help));
  table.push_back(base::flag("version", 'V', "show the version", o.version));
  return table;
}

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  o.jobs = 0;  // not given
  const base::CommandLine line{.options = option_table(o), .operands = true, .unknown_as_typed = true};
  Result<std::vector<std::string>> paths = base::parse_command_line(line, args);
  if (!paths.ok()) return paths.error();
  o.paths = paths.release_value();
  if (o.paths.empty() && !o.help && !o.version) return Error::from_text("no PATH given");
  // "-" is standard output, as it is standard input among the PATHs.
  if (o.output == kStdin) o.output.clear();
  const std::string_view output_name = std::string_view(o.output).substr(o.output.rfind('/') + 1);
  if (output_name.size() == 5 && is_workbook_name("x" + std::string(output_name))) {
    return Error::from_text("option '--output' takes a file name before the extension, not " + o.output +
                            " alone");
  }
  if (o.jobs == 0) o.jobs = default_jobs(!o.png_dir.empty());
  return o;
}

namespace {

constexpr const char* kInputsHelp = R"(Each PATH is a file, a folder, or "-" for standard input. A file named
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
)";

constexpr const char* kTableHelp =
    R"(The table (RFC 4180: comma separated, CR LF line ends, a field with a comma,
a quote or a line break in double quotes with its quotes doubled) has a
header row and one row per record or window, sorted by folder, then by
record number
(numerically when it is all digits: Vexa2.dat before Vexa10.dat; such names
first), then by file name. Numbers are the shortest decimal text that reads
back as the exact value computed; a zero divided by the negative dX of a
record without classified intervals stays -0, as the screen shows -0.0.
Text is UTF-8, other bytes written as \xNN; a text cell that starts with
=, +, - or @ gets a leading ' so that a spreadsheet does not run it.
)";

constexpr const char* kStatusHelp = R"(
Exit status: 0 when every PATH and record was read (and drawn), 1 when any
failed (each is reported on standard error and in its row), when nothing
was found to read, or when the table could not be written, 2 for a bad
command line or unusable fonts.
)";

}  // namespace

std::string usage() {
  Options unused;
  const std::string name = kProgramName;
  return name +
         ": tabulates the indices of variational pulsometry of many records as one CSV table.\n\n"
         "Usage: " +
         name + " [options] PATH...\n\n" + kInputsHelp + "\nOptions:\n" +
         base::options_help(option_table(unused),
                            {.text_column = 23, .short_slot = true, .value_joiner = ' '}) +
         "\n" + kTableHelp + "\n" + columns_help() + kStatusHelp;
}

int tabulate(const Options& options, std::ostream& out, std::ostream& err) {
  return tabulate(options, std::cin, out, err);
}

namespace {

bool is_stdin(const Entry& e) { return e.path == kStdin && e.relative.empty(); }

// One run of the report over its entries, step by step, and what the steps
// share.
class ReportRun {
 public:
  ReportRun(const Options& options, std::istream& in, std::ostream& out, std::ostream& err)
      : options_(options), in_(in), out_(out), err_(err) {}
  int run();

 private:
  const std::vector<Entry>& entries() const { return collected_.entries; }
  void say(const std::string& text);
  std::optional<int> prepare_pictures();
  std::optional<int> open_output();
  std::optional<int> read_input();
  template <class Operation>
  void to_out(Operation&& operation);
  void emit();
  void take(const Row& row);
  void take_series(size_t entry, const RrSeries& series);
  void make(size_t i, Made& made) const;
  void hand_on(size_t i, Made& made);
  int finish();

  const Options& options_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  std::optional<Progress> progress_;
  std::optional<platform::Fonts> fonts_;
  Collected collected_;
  bool workbook_ = false;
  TableOutput file_;
  std::optional<Workbook> book_;
  std::optional<StdinRead> stdin_read_;
  std::optional<base::Error> write_error_;  // the first failure to write the table
  // The reason why standard output failed, taken from errno at the moment
  // the stream went bad: later calls (reading records, drawing pictures)
  // would overwrite it. A stream that fails without a system call leaves
  // it 0.
  int out_errno_ = 0;
  std::vector<std::string> pictures_;
  std::optional<Painter> painter_;
  bool failed_ = false;
  std::optional<std::string> input_is_output_;  // the input that --output would replace
  std::string text_;
  long rows_taken_ = 0;
};

// A sheet holds a fixed number of rows.
std::string too_many_rows() {
  return "more than the " + std::to_string(kMaxSheetRows) +
         " rows that a workbook's sheet holds, the header row included; write the table as CSV instead";
}

void ReportRun::say(const std::string& text) {
  if (progress_) progress_->clear();
  err_ << kProgramName << ": " << platform::printable(text) << '\n';
}

// With --png: the fonts, and the folder of the pictures. The exit status
// when the report cannot draw them.
std::optional<int> ReportRun::prepare_pictures() {
  if (options_.png_dir.empty()) return std::nullopt;
  try {
    fonts_.emplace(platform::load_fonts(options_.font_dir));
  } catch (const platform::FontError& e) {
    say(e.what());
    return kUsageStatus;
  }
  std::error_code ec;
  fs::create_directories(options_.png_dir, ec);
  if (ec || !fs::is_directory(options_.png_dir)) {
    say("cannot make the picture folder " + options_.png_dir + ": " +
        (ec ? ec.message() : "it is not a folder"));
    return kFailureStatus;
  }
  return std::nullopt;
}

// The output, made after the walk, so that its temporary file is never one
// of the files found. The exit status when there is nothing to write, or
// nowhere to write it.
std::optional<int> ReportRun::open_output() {
  workbook_ = is_workbook_name(options_.output);
  if (!options_.output.empty()) {
    if (const base::Result<void> opened = file_.open(options_.output, workbook_); !opened.ok()) {
      say("cannot write " + options_.output + ": " + opened.error().text);
      return kFailureStatus;
    }
  }
  if (entries().empty()) {
    say(nothing_found(options_, collected_.rr_skipped));
    return kFailureStatus;  // the output, if any, is left as it was
  }
  // Every entry gives a row at least, and a series tells its count of
  // windows before they are made, so that a table too large is refused
  // before the time to write it is spent.
  if (workbook_ && entries().size() + 1 > kMaxSheetRows) {
    say("cannot write " + options_.output + ": " + too_many_rows());
    return kFailureStatus;
  }
  if (workbook_) book_.emplace(file_.work_path(), file_.work_folder());
  return std::nullopt;
}

// Standard input, read whole before the rows are made, as "-" may appear
// anywhere in the sorted table.
std::optional<int> ReportRun::read_input() {
  if (std::none_of(entries().begin(), entries().end(), is_stdin)) return std::nullopt;
  stdin_read_ = read_stdin(in_);
  if (!stdin_read_->too_large) return std::nullopt;
  say("standard input holds more than 64 MiB, more than any record or RR series");
  return kFailureStatus;
}

template <class Operation>
void ReportRun::to_out(Operation&& operation) {
  if (!out_) return;
  errno = 0;
  operation();
  if (!out_) out_errno_ = errno;
}

void ReportRun::emit() {
  if (book_) return;
  if (options_.output.empty()) {
    to_out([&] { out_.write(text_.data(), static_cast<std::streamsize>(text_.size())); });
  } else if (!write_error_) {
    if (base::Result<void> written = file_.write(text_); !written.ok()) write_error_ = written.error();
  }
  text_.clear();
}

// Each row goes to the table as soon as it and every row before it are
// made, so that memory holds a few pieces of the table at a time however
// long it grows.
void ReportRun::take(const Row& row) {
  ++rows_taken_;
  if (book_ && static_cast<size_t>(rows_taken_) + 1 > kMaxSheetRows) throw SheetFull();
  if (!row.error.empty()) {
    say(row.path + ": " + row.error);
    failed_ = true;
  }
  if (row.file && row.file == file_.replaced() && !input_is_output_) input_is_output_ = row.path;
  if (book_) {
    book_->add(row);
  } else {
    append_row(text_, row, options_.csv);
    if (text_.size() >= kFlushBytes) emit();
  }
}

// The windows of a series are made in pieces, on the workers when there
// are several, and handed on in order. Within a piece, overlapping windows
// carry their time-domain values from one to the next; on one thread,
// where a single piece is in hand at a time, a piece spans as many windows
// as one window's length holds steps, so that a long window is measured
// whole once a piece.
void ReportRun::take_series(size_t entry, const RrSeries& series) {
  const long count = series.count();
  constexpr long kWindowsAtOnce = 64;
  constexpr long kMostWindowsAtOnce = 4096;
  const long at_once = options_.jobs > 1 ? kWindowsAtOnce
                                         : std::clamp(series.windows.length / series.windows.step,
                                                      kWindowsAtOnce, kMostWindowsAtOnce);
  if (book_ && static_cast<size_t>(rows_taken_ + count) + 1 > kMaxSheetRows) throw SheetFull();
  long taken = 0;
  run_in_order<std::vector<Row>>(
      static_cast<size_t>((count + at_once - 1) / at_once), options_.jobs,
      [&](size_t piece, std::vector<Row>& rows) {
        rows.clear();
        const long first = static_cast<long>(piece) * at_once;
        series.rows(first, std::min(count, first + at_once), rows);
      },
      [&](size_t, const std::vector<Row>& rows) {
        for (const Row& row : rows) {
          take(row);
          progress_->row(entry, static_cast<double>(++taken) / static_cast<double>(count), true);
        }
      });
}

// The rows of entry `i` (and with --png its pictures), made on a worker.
void ReportRun::make(size_t i, Made& made) const {
  const Entry& entry = entries()[i];
  if (is_stdin(entry) && !stdin_read_->error.empty()) {
    made = Made();
    made.rows.push_back(Row{});
    made.rows[0].path = entry.path;
    made.rows[0].error = stdin_read_->error;
    return;
  }
  made = prepare_entry(entry, options_.windows, stdin_read_ ? &stdin_read_->bytes : nullptr);
  // Standard input may be the very file that --output names.
  if (is_stdin(entry)) {
    for (Row& row : made.rows) row.file = stdin_read_->file;
    if (made.series) made.series->file = stdin_read_->file;
  }
  for (Row& row : made.rows) {
    if (!row.error.empty() || !row.record || !painter_) continue;
    try {
      const base::Result<void> painted =
          painter_->paint(row.series, (fs::path(options_.png_dir) / pictures_[i]).string());
      if (!painted.ok()) row.error = "picture not written: " + painted.error().text;
    } catch (const std::exception& e) {  // no memory for the picture
      row.error = std::string("picture not written: ") + e.what();
    }
  }
}

// The rows of entry `i`, handed on in the table's order.
void ReportRun::hand_on(size_t i, Made& made) {
  if (!made.skipped.empty()) say(entries()[i].path + ": " + made.skipped);
  for (const Row& row : made.rows) {
    take(row);
    progress_->row(i, 1, false);
  }
  if (made.series) take_series(i, *made.series);
  made = Made();  // a long series's intervals go now, not when the slot is next used
}

int ReportRun::run() {
  if (const std::optional<int> stop = prepare_pictures()) return *stop;
  collected_ = collect(options_.paths, Search{options_.recursive, options_.rr});
  if (const std::optional<int> stop = open_output()) return *stop;
  if (const std::optional<int> stop = read_input()) return *stop;
  if (fonts_) {
    pictures_ = picture_names(entries());
    painter_.emplace(*fonts_);
  }
  text_.reserve(2 * kFlushBytes);
  append_header(text_, options_.csv);
  progress_.emplace(err_, progress_wanted(err_, options_.quiet), entries().size());
  try {
    run_in_order<Made>(
        entries().size(), options_.jobs, [this](size_t i, Made& made) { make(i, made); },
        [this](size_t i, Made& made) { hand_on(i, made); });
  } catch (const SheetFull&) {
    say("cannot write " + options_.output + ": " + too_many_rows());
    return kFailureStatus;  // the output's temporary folder goes with `file_`
  }
  emit();
  progress_->clear();
  return finish();
}

// The table's end: whether it was written whole, and the exit status.
int ReportRun::finish() {
  if (rows_taken_ == 0) {
    // Every input was a table of this program's, left out: there is
    // nothing to tabulate, and an output file stays as it was.
    say("nothing to tabulate: every input is a table that beatreport wrote");
    return kFailureStatus;
  }
  if (input_is_output_) {
    say("the output " + options_.output + " is also an input (" + *input_is_output_ +
        "): the table is not written, and the file stays as it was");
    return kFailureStatus;
  }
  if (book_ && !write_error_) {
    if (base::Result<void> closed = book_->close(); !closed.ok()) write_error_ = closed.error();
  }
  if (!options_.output.empty() && !write_error_) {
    if (base::Result<void> committed = file_.commit(); !committed.ok()) write_error_ = committed.error();
  }
  if (options_.output.empty()) {
    to_out([&] { out_.flush(); });
    if (!out_) {
      write_error_ = out_errno_ != 0 ? base::Error::from_errno(out_errno_)
                                     : base::Error::from_text("the output stream failed");
    }
  }
  if (write_error_) {
    say("cannot write the table" + (options_.output.empty() ? std::string() : " to " + options_.output) +
        ": " + write_error_->text);
    failed_ = true;
  }
  return failed_ ? kFailureStatus : 0;
}

int run_report(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  ReportRun run(options, in, out, err);
  return run.run();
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
  err << kProgramName << ": stopped: " << what;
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
  const Result<Options> parsed = parse_options(args);
  if (!parsed.ok()) {
    // The error quotes the argument, which may hold a line break or a
    // terminal's control bytes: it is escaped as every other line is.
    std::cerr << kProgramName << ": "
              << platform::printable(parsed.error().text + base::see_help(kProgramName)) << "\n";
    return kUsageStatus;
  }
  if (parsed.value().help) {
    std::cout << usage() << std::flush;
    return 0;
  }
  if (parsed.value().version) {
    std::cout << kProgramName << ' ' << BEAT_VERSION << '\n' << std::flush;
    return 0;
  }
  if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) {
    stdin_was_closed = true;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0 && null != STDIN_FILENO) ::close(null);  // fd 0 was free, so it is 0
  }
  std::ios::sync_with_stdio(false);
  return tabulate(parsed.value(), std::cout, std::cerr);
}

}  // namespace report
