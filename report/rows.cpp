// One record file becomes one row of the table.
//
// The file is read by the record reader's rules with a fresh reader, as
// beatview reads it at its start, and analysed by analysis::analyse, the
// computation that the result screen itself runs. The table adds a few
// figures that other HRV tools report (the range, the median and the
// stress index built on them), all over the 100 intervals of the series.
//
// Numbers are written as the shortest decimal text that reads back as the
// same double, so a program reading the table gets the very values that
// the analysis computed, not a rounding of them.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <ostream>
#include <system_error>

#include "analysis/record_file.h"
#include "report/report.h"

namespace report {

namespace {

// The table's columns, in order. The error column is always last.
constexpr std::array<std::string_view, 18> kColumns = {
    "path",         "amo",    "mo",     "dx",      "ivr",      "papr",
    "vpr",          "in",     "sm",     "hr",      "n_classified", "min_ms",
    "max_ms",       "range_s", "median_s", "si_median_range", "si_sqrt", "error"};

void append_int(std::string& out, int value) {
  char buf[16];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void append_optional(std::string& out, const std::optional<double>& value) {
  if (value) append_number(out, *value);
}

// Every record the recorder writes has at most 900 bytes.
constexpr size_t kWholeFileBytes = 64 * 1024;

// Reads a record file by the record reader's rules; returns the reason
// when it cannot be opened or read. A file that fits the buffer is read in
// one go and scanned in memory, which spares the per-character reads of a
// stream; a larger one goes to the streaming reader, which stops after the
// hundredth number instead of holding the whole file.
std::string read_series(const std::string& path, analysis::Series& series, analysis::Reader& reader) {
  thread_local std::vector<char> buffer(kWholeFileBytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  size_t filled = 0;
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
    if (filled == buffer.size()) break;
  }
  ::close(fd);
  if (error != 0) return std::generic_category().message(error);
  if (filled == buffer.size()) {
    const analysis::ReadResult read = analysis::read_record(path, series, reader);
    return read.status == analysis::ReadStatus::ok ? std::string()
                                                   : (read.error.empty() ? "cannot be read" : read.error);
  }
  analysis::read_record_bytes(std::string_view(buffer.data(), filled), series, reader);
  return {};
}

}  // namespace

Measures measure(const analysis::Series& series) {
  Measures m;
  m.analysis = analysis::analyse(series);
  for (int c = 1; c <= analysis::kClasses; ++c) m.n_classified += m.analysis.histogram.Z4[c];

  std::array<int16_t, analysis::kIntervals> v;
  std::copy(series.Z3.begin() + 1, series.Z3.end(), v.begin());
  const auto [min, max] = std::minmax_element(v.begin(), v.end());
  m.min_ms = *min;
  m.max_ms = *max;
  m.range_s = (m.max_ms - m.min_ms) / 1000.0;
  // With an even count the median is the mean of the two middle values:
  // the 51st smallest, and the largest of the 50 below it. Their sum is
  // exact, so the only rounding is the final division.
  constexpr int half = analysis::kIntervals / 2;
  std::nth_element(v.begin(), v.begin() + half, v.end());
  const int upper = v[half];
  const int lower = *std::max_element(v.begin(), v.begin() + half);
  m.median_s = (lower + upper) / 2000.0;
  if (m.range_s > 0 && m.median_s > 0) {
    m.si = m.analysis.indices.amo / (2 * m.median_s * m.range_s);
    m.si_sqrt = std::sqrt(*m.si);
  }
  return m;
}

Row analyse_file(const Entry& entry) {
  Row row;
  row.path = entry.path;
  if (!entry.error.empty()) {
    row.error = entry.error;
    return row;
  }
  analysis::Reader reader;
  const std::string error = read_series(entry.path, row.series, reader);
  if (!error.empty()) {
    row.error = error;
    return row;
  }
  row.measures = measure(row.series);
  return row;
}

void append_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

#if defined(__cpp_lib_to_chars)
void append_number(std::string& out, double value) {
  char buf[32];  // the longest shortest form of a double has 24 characters
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}
#else
// A standard library without std::to_chars for doubles (the web build's):
// the same text, made from printf. The fewest digits that read back as the
// value are found by trying each precision, and then written the way
// to_chars writes them, fixed or with an exponent, whichever is shorter.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append(std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
    return;
  }
  char buf[40];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  std::string_view text(buf);
  std::string sign;
  if (text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  std::string digits(text.substr(0, e));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int n = static_cast<int>(digits.size());

  std::string scientific = digits.substr(0, 1);
  if (n > 1) scientific += "." + digits.substr(1);
  scientific += exponent < 0 ? "e-" : "e+";
  if (std::abs(exponent) < 10) scientific += '0';
  scientific += std::to_string(std::abs(exponent));

  std::string fixed;
  if (exponent < 0) {
    fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (n <= exponent + 1) {
    fixed = digits + std::string(static_cast<size_t>(exponent + 1 - n), '0');
  } else {
    fixed = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
            digits.substr(static_cast<size_t>(exponent) + 1);
  }
  out.append(sign).append(fixed.size() <= scientific.size() ? fixed : scientific);
}
#endif

void append_header(std::string& out) {
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(kColumns[i]);
  }
  out.append("\r\n");
}

void append_row(std::string& out, const Row& row) {
  append_field(out, row.path);
  if (row.measures) {
    const Measures& m = *row.measures;
    const analysis::Indices& x = m.analysis.indices;
    for (double value : {x.amo, x.mo, x.dx, x.ivr, x.papr, x.vpr, x.in, x.sm}) {
      out.push_back(',');
      append_number(out, value);
    }
    out.push_back(',');
    if (x.has_rate()) append_number(out, x.crp);
    for (int value : {m.n_classified, m.min_ms, m.max_ms}) {
      out.push_back(',');
      append_int(out, value);
    }
    out.push_back(',');
    append_number(out, m.range_s);
    out.push_back(',');
    append_number(out, m.median_s);
    out.push_back(',');
    append_optional(out, m.si);
    out.push_back(',');
    append_optional(out, m.si_sqrt);
  } else {
    out.append(kColumns.size() - 2, ',');
  }
  out.push_back(',');
  append_field(out, row.error);
  out.append("\r\n");
}

void write_csv(std::ostream& out, const std::vector<Row>& rows) {
  std::string text;
  append_header(text);
  for (const Row& row : rows) append_row(text, row);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace report
