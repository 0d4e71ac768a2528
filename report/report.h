#pragma once
// beatreport: the indices of many record files in one CSV table, and on
// request the analyser's result screen of each record as a PNG picture.
//
// The program is a thin loop over four steps, each usable on its own so
// that tests can run it in-process:
//   collect        the PATH arguments become a sorted list of record files
//   analyse_file   one file is read by the record reader and analysed by the
//                  same analyse() that the result screen runs
//   append_row     one row of the table, RFC 4180 CSV
//   Painter        the analyser's result screen of a series, as a PNG
// The numbers in the table are therefore the ones beatview shows, by
// construction: there is no second implementation of any index here.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/artefacts.h"
#include "analysis/frequency_domain.h"
#include "analysis/nonlinear.h"
#include "analysis/rr_text.h"
#include "analysis/series.h"
#include "analysis/time_domain.h"
#include "base/files.h"
#include "base/result.h"
#include "platform/pixels/font.h"

namespace report {

// ---------------------------------------------------------------- collect

// A file's identity on its system.
struct FileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileId&) const = default;
};

// One row to come: a record file to read, or a PATH argument (or a folder
// below one) that failed on its own.
struct Entry {
  // The file as the table shows it and as it is opened: the PATH argument
  // joined with the names found below it (records/group1/Vexa7.dat).
  std::string path;
  // The path below the PATH argument that found it (group1/Vexa7.dat), or
  // the file's own name for a file given directly; pictures are named after it.
  std::string relative;
  // Set when there is nothing to read: the reason, for standard error and
  // for the table's error column.
  std::string error;
  // How the file is read: by the record rules, or as an RR series.
  enum class Kind { record, rr } kind = Kind::record;
};

// Whether a file name is that of an RR series: it ends in ".rr", ".txt" or
// ".csv", in any letter case.
bool is_rr_name(std::string_view file_name);

// The name that stands for standard input among the PATH arguments.
inline constexpr std::string_view kStdin = "-";

// Whether a file name is a record name: "vexa", then any text (none
// included), then ".dat", the stem and the extension in any letter case.
// Vexa7.dat, VEXA7.DAT, vexa07.Dat and Vexa.dat are; Vexa7.dat.bak,
// Vexa7.txt and notes.txt are not.
bool is_record_name(std::string_view file_name);

// The table's order: by folder (component by component), then by record
// number (the text between the stem and the extension) in numeric order
// when it is all digits, such names before all others, then by file name.
bool entry_less(const Entry& x, const Entry& y);

// What the walk looks for.
struct Search {
  bool recursive = false;
  bool rr = false;  // also RR series files found in folders
};

// Turns the PATH arguments into the sorted entries. A file given directly
// is taken whatever its name, as an RR series when it has an RR name and as
// a record otherwise; "-" is standard input. A folder contributes the
// entries with record names in it (and with `rr` those with RR names), and
// with `recursive` those of every folder below it as well (links to
// folders are not followed, so a link loop cannot make the walk endless).
// A PATH, or a named entry of a folder, that does not exist, is neither a
// file nor a folder, is a dangling or looping link, or is a folder that
// cannot be listed gives an entry with its error. A file reached twice
// gives one entry.
struct Collected {
  std::vector<Entry> entries;
  long rr_skipped = 0;  // files with RR names left alone for want of `rr`
};
Collected collect(const std::vector<std::string>& paths, const Search& search);
// The entries alone.
inline std::vector<Entry> collect(const std::vector<std::string>& paths, bool recursive) {
  return collect(paths, Search{recursive, false}).entries;
}

// --------------------------------------------------------------- analyse

// The indices of one series as the result screen computes them, and the
// figures that other HRV tools report, taken over all 100 intervals.
struct Measures {
  analysis::Analysis analysis;
  int n_classified = 0;  // intervals within 201..1500 ms: the histogram's total
  int min_ms = 0;
  int max_ms = 0;
  double range_s = 0;   // (max - min) / 1000
  double median_s = 0;  // mean of the 50th and 51st smallest, / 1000
  // Baevsky's stress index with the median and the range:
  // AMo / (2 * median * range), AMo in per cent of the 100 intervals.
  // Absent when the range is 0 or the median is not positive, where the
  // quotient means nothing.
  std::optional<double> si;
  std::optional<double> si_sqrt;  // its square root
};
Measures measure(const analysis::Series& series);

// The measures that HRV users compare between tools, over a row's
// intervals (corrected first with --correct), and the artefact classes of
// the intervals as read.
struct Hrv {
  std::optional<analysis::FrequencyDomain> frequency;
  std::optional<analysis::Poincare> poincare;
  std::optional<double> sampen;
  std::optional<double> dfa_a1;
  analysis::ArtefactCounts classes;
};

struct Row {
  std::string path;
  analysis::Series series;           // as read, for the picture
  std::optional<Measures> measures;  // absent on an error row, and for windows not of 100
  std::string error;                 // empty for a good row
  // The number of the row's first interval in its file (1 for a record).
  long first_interval = 1;
  std::optional<analysis::TimeDomain> time_domain;  // absent on an error row
  std::optional<Hrv> hrv;                           // absent on an error row
  std::string note;                                 // what the reading did that the values do not show
  // Where the note's part on the compared columns (why a value is empty
  // or short) begins; the part before it is the reading's and the windows'.
  size_t measures_note = std::string::npos;
  std::string_view reading_note() const {
    return std::string_view(note).substr(0, std::min(measures_note, note.size()));
  }
  bool record = true;  // a record (drawn with --png), not a window of a series
  // The file that was read, to tell whether it is the table's own output.
  std::optional<FileId> file;
};

// How RR series are cut and read.
struct Windows {
  long length = analysis::kIntervals;  // intervals in each window
  long step = analysis::kIntervals;    // from the first of one window to the next
  analysis::RrUnit unit = analysis::RrUnit::ms;
  bool whole = false;  // each series whole, one row per file (--window=all)
  // Artefacts corrected before the time-domain, frequency and nonlinear
  // values; never for the indices of variational pulsometry.
  bool correct = false;
};

// Reads one entry's file with a fresh reader, as beatview does at its
// start, and measures it. A file that cannot be opened or read gives a row
// with the reason and no measures.
Row analyse_file(const Entry& entry, bool correct = false);

// An RR series read whole, whose rows (one per window) are made one at a
// time as the table is written: a long series cut into short windows has
// millions of them, far more than memory should hold at once.
struct RrSeries {
  std::string path;
  analysis::RrText read;       // read without error, with at least one window
  std::optional<FileId> file;  // absent for standard input
  Windows windows;
  // The places of the artefacts of each class in the series as read, and
  // with --correct the corrected series, all made once for all windows.
  std::array<std::vector<long>, 4> artefacts;
  analysis::Corrected corrected;
  long count() const;          // of windows
  Row row(long window) const;  // the row of a window, from 0
  // The rows of windows [from, to), in order, onto `out`: where windows
  // overlap, their time-domain values are carried from one to the next.
  void rows(long from, long to, std::vector<Row>& out) const;

 private:
  Row make_row(long window, const analysis::TimeDomain* known) const;
};

// What one entry gives: its rows made at once (a record's row, an error
// row), or an RR series whose rows are made as they are written.
struct Made {
  std::vector<Row> rows;
  std::optional<RrSeries> series;
  // Why the entry gives no row at all, for a note on standard error: a
  // table that this program wrote is no input.
  std::string skipped;
};
// `stdin_bytes` is what "-" stands for.
Made prepare_entry(const Entry& entry, const Windows& windows, const std::string* stdin_bytes = nullptr);
Made prepare_rr_text(const std::string& path, std::string_view text, const Windows& windows);

// The rows of one entry, all at once: one for a record, one per window of
// an RR series.
std::vector<Row> analyse_entry(const Entry& entry, const Windows& windows,
                               const std::string* stdin_bytes = nullptr);
// The rows of a record's bytes, or of an RR series's text.
Row analyse_record_bytes(const std::string& path, std::string_view bytes, bool correct = false);
std::vector<Row> analyse_rr_text(const std::string& path, std::string_view text, const Windows& windows);

// ------------------------------------------------------------------- CSV

// One cell of the table: empty, a number, or text (a view into the row).
struct Cell {
  enum class Kind { empty, number, text } kind = Kind::empty;
  double number = 0;
  std::string_view text;
};
// A column of the table: its name in the header, what --help, the manual
// page and the README say of it, and its cell in a row. A column that
// opens a group of columns has the group's heading in --help.
struct Column {
  std::string_view name;
  std::string_view help;  // lines of at most 60 characters, "\n" between them
  Cell (*cell)(const Row&);
  std::string_view group = {};
};
// The table's columns, in order.
std::span<const Column> columns();
// The part of --help that lists the columns.
std::string columns_help();
// The cells of a row, one per column, into `out` (whose room is reused).
void cells(const Row& row, std::vector<Cell>& out);

// How the CSV is written: RFC 4180 (",", decimal points), or for Excel in
// a locale whose decimal separator is a comma (a UTF-8 byte order mark,
// ";" between fields, decimal commas).
enum class CsvStyle { rfc4180, excel };
// The header row, CR LF ended.
void append_header(std::string& out, CsvStyle style = CsvStyle::rfc4180);
// One row, CR LF ended.
void append_row(std::string& out, const Row& row, CsvStyle style = CsvStyle::rfc4180);
// A text cell's text as the CSV table holds it: UTF-8 throughout, each byte
// that is not part of a UTF-8 character written as "\xNN"; and with a
// leading "'" when it starts with "=", "+", "-" or "@" (and is more than
// that character), so that a spreadsheet shows it rather than running it.
std::string cell_text(std::string_view text);
// Whether a text is a table that this program wrote: it starts with the
// header row's first columns.
bool is_own_table(std::string_view text);
// A field as RFC 4180 writes it: in double quotes, with each quote doubled,
// when it holds the separator, a quote, CR or LF; as it is otherwise.
void append_field(std::string& out, std::string_view text, CsvStyle style = CsvStyle::rfc4180);
// The shortest decimal text that reads back as the same double.
void append_number(std::string& out, double value, CsvStyle style = CsvStyle::rfc4180);

// ---------------------------------------------------------------- output

// The file that --output names. A regular file (or a new name) gets the
// table in a file of its own in a private folder beside it, renamed over
// it once the table is whole, so that a failed run leaves the old table in
// place and a reader never sees half of one; it keeps the permissions, the owner and the group of
// the file it replaces. A link is followed to the file it names, so the
// link stays a link. A pipe or a character device (/dev/stdout, a FIFO)
// is written to directly and never replaced. Anything else (a folder, a
// disk, a socket) is refused.
class TableOutput {
 public:
  TableOutput() = default;
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;
  ~TableOutput() { abandon(); }

  // Prepares the output; the error says why it cannot take a table.
  // A workbook must go to a file, as its format needs a whole file.
  base::Result<void> open(const std::string& path, bool workbook);
  // The file to write a workbook to (it is then renamed into place).
  const std::string& work_path() const { return replacement_->path(); }
  // The private folder beside the target, for a writer's own scratch files.
  const std::string& work_folder() const { return replacement_->folder(); }
  // Appends bytes of a CSV table.
  base::Result<void> write(std::string_view bytes);
  // The file that the table will replace, to refuse a run that reads it.
  const std::optional<FileId>& replaced() const { return replaced_; }
  // Puts the table in place.
  base::Result<void> commit();
  // Removes whatever this output made, leaving the target as it was.
  void abandon();

 private:
  std::string target_;                                  // where the table goes, links followed
  std::optional<base::Replacement> replacement_;        // none for a direct write
  int fd_ = -1;                                         // a direct write's
  unsigned mode_ = 0;                                   // of the replaced file, 0 for a new one
  std::optional<std::pair<unsigned, unsigned>> owner_;  // the replaced file's user and group
  std::optional<FileId> replaced_;
};

// Whether an output name asks for a workbook: it ends in ".xlsx", any case.
bool is_workbook_name(std::string_view path);

// The table as an Excel workbook: one sheet, the header row frozen, number
// cells for numbers, columns as wide as their contents (within reason),
// and error rows shaded so that they stand out.
class Workbook {
 public:
  // `scratch` is a folder of our own for the library's temporary files.
  Workbook(const std::string& path, const std::string& scratch);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  void add(const Row& row);
  // Writes the file.
  base::Result<void> close();

 private:
  struct Impl;
  Impl* impl_;
};

// --------------------------------------------------------------- pictures

// The picture file name of each entry: its relative path with every folder
// separator made "_" and the extension ".dat" (any case) replaced by ".png"
// (a name without it gets ".png" added): group1/Vexa7.dat becomes
// group1_Vexa7.png. A name already given in this run, compared without
// regard to letter case, gets "~2", "~3", ... before ".png", the first
// free one, in table order.
std::vector<std::string> picture_names(const std::vector<Entry>& entries);

// Draws the analyser's result screen of a series on a PC of its own (no
// window, no port, virtual time) and writes it as PNG.
class Painter {
 public:
  explicit Painter(const platform::Fonts& fonts) : fonts_(fonts) {}
  // The error says why the file cannot be written.
  base::Result<void> paint(const analysis::Series& series, const std::string& png_path) const;

 private:
  const platform::Fonts& fonts_;
};

// ----------------------------------------------------------- the program

inline constexpr int kFailureStatus = 1;  // some file or PATH failed
inline constexpr int kUsageStatus = 2;    // bad command line, unusable fonts

struct Options {
  std::vector<std::string> paths;
  bool recursive = false;
  bool rr = false;  // also RR series files in folders
  Windows windows;
  std::string output;   // empty: standard output
  std::string png_dir;  // empty: no pictures
  std::string font_dir = platform::kDefaultFontDir;
  int jobs = 1;  // records read and analysed at once; the command line's default is one per
                 // processor with pictures, and one for the table alone
  CsvStyle csv = CsvStyle::rfc4180;
  bool quiet = false;  // no progress line
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<Options> options;  // empty on a usage error
  std::string error;
};
ParseResult parse_options(const std::vector<std::string>& args);
std::string usage();

// The whole program after option parsing. `out` receives the table when
// no --output is given; messages go to `err`. Returns the exit status.
int tabulate(const Options& options, std::ostream& out, std::ostream& err);
// The same with the standard input that "-" reads.
int tabulate(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);
// main(): parses, handles --help and --version, runs.
int main_program(int argc, char** argv);

}  // namespace report
