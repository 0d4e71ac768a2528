#pragma once
// The report's command line.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/pixels/font.h"
#include "report/csv.h"
#include "report/rows.h"

namespace report {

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

// The options of the command line; the error is one line, without the
// program's name.
base::Result<Options> parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace report
