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

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/series.h"
#include "platform/pixels/font.h"


namespace report {

// ---------------------------------------------------------------- collect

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
};

// Whether a file name is a record name: "vexa", then any text (none
// included), then ".dat", the stem and the extension in any letter case.
// Vexa7.dat, VEXA7.DAT, vexa07.Dat and Vexa.dat are; Vexa7.dat.bak,
// Vexa7.txt and notes.txt are not.
bool is_record_name(std::string_view file_name);

// The table's order: by folder (component by component), then by record
// number (the text between the stem and the extension) in numeric order
// when it is all digits, such names before all others, then by file name.
bool entry_less(const Entry& x, const Entry& y);

// Turns the PATH arguments into the sorted entries. A file given directly
// is taken whatever its name; a folder contributes the regular files with
// record names in it, and with `recursive` those of every folder below it
// as well (links to folders are not followed, so a link loop cannot make
// the walk endless). A PATH that does not exist, is neither a file nor a
// folder, or is a folder that cannot be listed gives an entry with its
// error. A file reached twice gives one entry.
std::vector<Entry> collect(const std::vector<std::string>& paths, bool recursive);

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

struct Row {
  std::string path;
  analysis::Series series;          // as read, for the picture
  std::optional<Measures> measures; // absent on an error row
  std::string error;                // empty for a good row
};

// Reads one entry's file with a fresh reader, as beatview does at its
// start, and measures it. A file that cannot be opened or read gives a row
// with the reason and no measures.
Row analyse_file(const Entry& entry);

// ------------------------------------------------------------------- CSV

// The header row, CR LF ended.
void append_header(std::string& out);
// One row, CR LF ended.
void append_row(std::string& out, const Row& row);
// A field as RFC 4180 writes it: in double quotes, with each quote doubled,
// when it holds a comma, a quote, CR or LF; as it is otherwise.
void append_field(std::string& out, std::string_view text);
// The shortest decimal text that reads back as the same double.
void append_number(std::string& out, double value);
// The header and the rows.
void write_csv(std::ostream& out, const std::vector<Row>& rows);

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
  // Throws platform::PngError when the file cannot be written.
  void paint(const analysis::Series& series, const std::string& png_path) const;

 private:
  const platform::Fonts& fonts_;
};

// ----------------------------------------------------------- the program

inline constexpr int kFailureStatus = 1;  // some file or PATH failed
inline constexpr int kUsageStatus = 2;    // bad command line, unusable fonts

struct Options {
  std::vector<std::string> paths;
  bool recursive = false;
  std::string output;  // empty: standard output
  std::string png_dir; // empty: no pictures
  std::string font_dir = platform::kDefaultFontDir;
  int jobs = 1;        // records read and analysed at once; the command line's default is one per processor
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
int run(const Options& options, std::ostream& out, std::ostream& err);
// main(): parses, handles --help and --version, runs.
int main_program(int argc, char** argv);

}  // namespace report
