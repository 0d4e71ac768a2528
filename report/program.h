#pragma once
// beatreport: the indices of many record files in one CSV table, and on
// request the analyser's result screen of each record as a PNG picture.
//
// The program is a thin loop over four steps, each usable on its own so
// that tests can run it in-process:
//   collect        the PATH arguments become a sorted list of record files
//                  (collect.h)
//   analyse_file   one file is read by the record reader and analysed by the
//                  same analyse() that the result screen runs (rows.h)
//   append_row     one row of the table, RFC 4180 CSV (csv.h, from the
//                  column table of columns.h)
//   Painter        the analyser's result screen of a series, as a PNG
//                  (pictures.h)
// The numbers in the table are therefore the ones beatview shows, by
// construction: there is no second implementation of any index here.

#include <iosfwd>

#include "report/options.h"

namespace report {

inline constexpr int kFailureStatus = 1;  // some file or PATH failed
inline constexpr int kUsageStatus = 2;    // bad command line, unusable fonts

// The whole program after option parsing. `out` receives the table when
// no --output is given; messages go to `err`. Returns the exit status.
int tabulate(const Options& options, std::ostream& out, std::ostream& err);
// The same with the standard input that "-" reads.
int tabulate(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);
// main(): parses, handles --help and --version, runs.
int main_program(int argc, char** argv);

}  // namespace report
