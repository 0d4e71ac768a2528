#pragma once
// RR series as the HRV tools exchange them: a text file with one interval
// per line. This reader is lenient about the layout and strict about the
// numbers: blank lines, comments from "#" to the line's end, one header
// line before the first number, a UTF-8 byte-order mark and CR LF line ends
// are all taken; a line that is no number, a value no interval can have, or
// a file whose values all look like seconds when milliseconds are expected
// is an error that names its line. It has nothing to do with the record
// file's reading rules, which make a series of any text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

enum class RrUnit { ms, s };

// The longest interval taken, ms: the whole-millisecond columns hold the
// intervals as 16-bit numbers.
inline constexpr double kMaxRrMs = 32767;

struct RrText {
  std::vector<double> ms;           // the intervals, in milliseconds, as written
  std::vector<long> lines;          // the line of each interval, from 1
  std::optional<long> header_line;  // the line taken as the header
  std::string error;                // empty when the whole text was read
};

RrText read_rr_text(std::string_view text, RrUnit unit);

}  // namespace analysis
