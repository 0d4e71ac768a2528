// One record file becomes one row of the table, and an RR series one row
// per window.
//
// A record is read by the record reader's rules with a fresh reader, as
// beatview reads it at its start, and analysed by analysis::analyse, the
// computation that the result screen itself runs. The table adds a few
// figures that other HRV tools report (the range, the median and the
// stress index built on them), all over the 100 intervals of the series,
// the time-domain measures of those tools, and a note when the reading
// rules filled in what the file did not hold.
//
// An RR series is read by the lenient RR reader and cut into windows. The
// time-domain measures take its intervals as written, fractions of a
// millisecond included; the indices of variational pulsometry take them
// rounded to whole milliseconds, as a record holds them.
//
// Numbers are written as the shortest decimal text that reads back as the
// same double, so a program reading the table gets the very values that
// the analysis computed, not a rounding of them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <ostream>
#include <system_error>

#include "analysis/number_text.h"
#include "analysis/record_file.h"
#include "platform/text/cp866.h"
#include "report/report.h"

namespace report {

namespace {

// The table's columns, in order. The columns up to the error column are
// the first table's, in their places; later ones come after it.
constexpr std::array<std::string_view, 29> kColumns = {
    "path",         "amo",    "mo",     "dx",      "ivr",      "papr",
    "vpr",          "in",     "sm",     "hr",      "n_classified", "min_ms",
    "max_ms",       "range_s", "median_s", "si_median_range", "si_sqrt", "error",
    "first_interval", "mean_nn_ms", "sdnn_ms", "rmssd_ms", "sdsd_ms", "pnn50",
    "pnn20",        "hti",    "mean_hr_inst", "artefacts", "note"};

// Every record the recorder writes has at most 900 bytes.
constexpr size_t kWholeFileBytes = 64 * 1024;
// An RR series of a whole day is well under 2 MB.
constexpr size_t kMaxRrBytes = 64 * 1024 * 1024;

std::string reason(int error) { return std::generic_category().message(error); }

// Reads up to `limit` bytes of an open file into `out`; returns 0 or the error.
int read_up_to(int fd, std::string& out, size_t limit) {
  char chunk[1 << 16];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return 0;
}

// Reads up to `limit` bytes of the file at `path` into `out` and gives its
// identity; returns the reason when it cannot. The file is opened without
// waiting on it and must be a regular file: a pipe or a device put in a
// record's place between the walk and the read would otherwise block or
// never end.
std::optional<std::string> read_regular(const std::string& path, size_t limit, std::string& out, FileId& id) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return reason(errno);
  std::optional<std::string> error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = reason(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "a folder, not a record file" : "not a record file or folder";
  } else if (const int read_error = read_up_to(fd, out, limit); read_error != 0) {
    error = reason(read_error);
  } else {
    id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  }
  ::close(fd);
  return error;
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the reading rules did with a file, in words; empty for a file that
// held exactly the 100 numbers of a record.
std::string record_note(const analysis::RecordFacts& f, const analysis::Series& series) {
  using Stop = analysis::RecordFacts::Stop;
  const long n = f.numbers;
  const std::string at = " at byte " + std::to_string(f.stop_offset + 1);
  std::vector<std::string> parts;
  if (n < analysis::kIntervals) {
    std::string held = n == 0 ? "the file holds no number" : "the file holds " + plural(n, "number", "numbers");
    if (f.stop == Stop::text) held += ", then text that is no number" + at;
    if (f.stop == Stop::ctrl_z) held += ", then byte 26, which ends the data";
    parts.push_back(held);
    parts.push_back(n == 0 ? "all 100 intervals are 0"
                           : "intervals " + std::to_string(n + 1) + " to 100 repeat the last, " +
                                 std::to_string(series.Z3[analysis::kIntervals]));
  } else if (n > analysis::kIntervals) {
    parts.push_back("the file holds " + std::to_string(n) + " numbers; the first 100 are used, the other " +
                    std::to_string(n - analysis::kIntervals) + " ignored");
  }
  if (n >= analysis::kIntervals && f.stop == Stop::text) {
    parts.push_back("text that is no number" + at + " and all after it ignored");
  }
  if (f.wrapped > 0) {
    parts.push_back(plural(f.wrapped, "number", "numbers") + " outside -32768..32767 taken modulo 65536");
  }
  std::string note;
  for (const std::string& p : parts) note += (note.empty() ? "" : "; ") + p;
  return note;
}

// A record row from a read series.
void fill_record_row(Row& row, const analysis::RecordFacts& facts) {
  row.measures = measure(row.series);
  std::array<double, analysis::kIntervals> rr;
  std::copy(row.series.Z3.begin() + 1, row.series.Z3.end(), rr.begin());
  row.time_domain = analysis::time_domain(rr);
  row.note = record_note(facts, row.series);
}

Row error_row(const std::string& path, std::string error, bool record) {
  Row row;
  row.path = path;
  row.error = std::move(error);
  row.record = record;
  return row;
}

// Whether what stands for standard input is a record: its first line ends
// in a blank and CR LF, as every line of a record does.
bool looks_like_record(std::string_view bytes) {
  const size_t lf = bytes.find('\n');
  return lf != std::string_view::npos && lf >= 2 && bytes.substr(lf - 2, 2) == " \r";
}

}  // namespace

Measures measure(const analysis::Series& series) {
  Measures m;
  m.analysis = analysis::analyse(series);
  for (int c = 1; c <= analysis::kClasses; ++c) m.n_classified += m.analysis.histogram.class_counts[c];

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

Row analyse_record_bytes(const std::string& path, std::string_view bytes) {
  Row row;
  row.path = path;
  analysis::Reader reader;
  analysis::RecordFacts facts;
  analysis::read_record_bytes(bytes, row.series, reader, &facts);
  fill_record_row(row, facts);
  return row;
}

namespace {
Row read_record_entry(const Entry& entry, bool* own_table);
}  // namespace

// Why a table of this program's gives no row.
constexpr const char* kOwnTable = "a table that beatreport wrote, not read as an input";

bool is_own_table(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The first columns, which every table of this program has begun with.
  std::string first;
  for (size_t i = 0; i < 10; ++i) first += std::string(kColumns[i]) + ",";
  return text.starts_with(first);
}

Made prepare_rr_text(const std::string& path, std::string_view text, const Windows& w) {
  Made made;
  if (is_own_table(text)) {
    made.skipped = kOwnTable;
    return made;
  }
  analysis::RrText read = analysis::read_rr_text(text, w.unit);
  if (!read.error.empty()) {
    made.rows.push_back(error_row(path, read.error, false));
    return made;
  }
  const long count = static_cast<long>(read.ms.size());
  if (count < w.length) {
    made.rows.push_back(error_row(path,
                                  "only " + plural(count, "interval", "intervals") + ", fewer than a window of " +
                                      std::to_string(w.length) + " (--window)",
                                  false));
    return made;
  }
  made.series = RrSeries{path, std::move(read), std::nullopt, w};
  return made;
}

long RrSeries::count() const {
  return (static_cast<long>(read.ms.size()) - windows.length) / windows.step + 1;
}

Row RrSeries::row(long k) const {
  const Windows& w = windows;
  const long total = static_cast<long>(read.ms.size());
  const long first = k * w.step;
  Row row;
  row.path = path;
  row.record = false;
  row.first_interval = first + 1;
  row.file = file;
  const std::span<const double> window(read.ms.data() + first, static_cast<size_t>(w.length));
  row.time_domain = analysis::time_domain(window);
  if (w.length == analysis::kIntervals) {
    // Whole milliseconds, halves away from zero; the reader has kept
    // every value within 16 bits once rounded.
    for (int i = 0; i < analysis::kIntervals; ++i) {
      row.series.Z3[i + 1] = static_cast<int16_t>(std::lround(window[static_cast<size_t>(i)]));
    }
    row.measures = measure(row.series);
  } else {
    row.note = "the indices of variational pulsometry are taken over windows of 100 intervals only";
  }
  // The intervals between this window and the next one (a step longer
  // than the window leaves some out), or after the last window, are named
  // in the row before them, so that every interval left out is told.
  const long end = first + w.length;
  const long next = k + 1 < count() ? first + w.step : total;
  if (end < next) {
    row.note += std::string(row.note.empty() ? "" : "; ") + "intervals " + std::to_string(end + 1) +
                " to " + std::to_string(next) + " are in no window";
  }
  return row;
}

namespace {

// Every row of what an entry gave, the series' windows made at once.
std::vector<Row> all_rows(Made made) {
  if (made.series) {
    for (long k = 0; k < made.series->count(); ++k) made.rows.push_back(made.series->row(k));
  }
  return std::move(made.rows);
}

}  // namespace

std::vector<Row> analyse_rr_text(const std::string& path, std::string_view text, const Windows& w) {
  return all_rows(prepare_rr_text(path, text, w));
}

Made prepare_entry(const Entry& entry, const Windows& windows, const std::string* stdin_bytes) {
  const bool record = entry.kind == Entry::Kind::record;
  Made made;
  if (!entry.error.empty()) {
    made.rows.push_back(error_row(entry.path, entry.error, record));
    return made;
  }
  if (entry.path == kStdin && entry.relative.empty() && stdin_bytes) {
    if (looks_like_record(*stdin_bytes)) {
      made.rows.push_back(analyse_record_bytes(entry.path, *stdin_bytes));
      return made;
    }
    return prepare_rr_text(entry.path, *stdin_bytes, windows);
  }
  if (record) {
    bool own_table = false;
    Row row = read_record_entry(entry, &own_table);
    if (own_table) {
      made.skipped = kOwnTable;
    } else {
      made.rows.push_back(std::move(row));
    }
    return made;
  }
  FileId id;
  std::string text;
  if (const auto error = read_regular(entry.path, kMaxRrBytes + 1, text, id)) {
    made.rows.push_back(error_row(entry.path, *error, false));
    return made;
  }
  if (text.size() > kMaxRrBytes) {
    made.rows.push_back(error_row(entry.path, "larger than 64 MiB, more than any RR series", false));
    return made;
  }
  made = prepare_rr_text(entry.path, text, windows);
  if (made.series) made.series->file = id;
  for (Row& row : made.rows) row.file = id;
  return made;
}

std::vector<Row> analyse_entry(const Entry& entry, const Windows& windows, const std::string* stdin_bytes) {
  return all_rows(prepare_entry(entry, windows, stdin_bytes));
}

namespace {

// A record's row, as analyse_file makes it; with `own_table`, a file that
// is a table of this program's gives no row but sets it.
Row read_record_entry(const Entry& entry, bool* own_table) {
  Row row;
  row.path = entry.path;
  if (!entry.error.empty()) {
    row.error = entry.error;
    return row;
  }
  // A file that fits the buffer is read in one go and scanned in memory,
  // which spares the per-character reads of a stream; a larger one goes to
  // the streaming reader, which never holds the whole file.
  thread_local std::string buffer;
  buffer.clear();
  FileId id;
  if (const auto error = read_regular(entry.path, kWholeFileBytes, buffer, id)) {
    row.error = *error;
    return row;
  }
  row.file = id;
  if (own_table && is_own_table(buffer)) {
    *own_table = true;
    return row;
  }
  analysis::Reader reader;
  analysis::RecordFacts facts;
  if (buffer.size() == kWholeFileBytes) {
    const analysis::ReadResult read = analysis::read_record(entry.path, row.series, reader, &facts);
    if (read.status != analysis::ReadStatus::ok) {
      row.error = read.error.empty() ? "cannot be read" : read.error;
      return row;
    }
  } else {
    analysis::read_record_bytes(buffer, row.series, reader, &facts);
  }
  fill_record_row(row, facts);
  return row;
}

}  // namespace

Row analyse_file(const Entry& entry) { return read_record_entry(entry, nullptr); }

std::string cell_text(std::string_view text) {
  std::string out;
  // A spreadsheet that opens the table takes a cell that starts with one
  // of these as a formula and runs it; a leading apostrophe is the mark
  // that spreadsheets document for "this is text". A lone "-" (standard
  // input's path) is no formula and stays as it is.
  if (text.size() > 1 && std::string_view("=+-@").find(text[0]) != std::string_view::npos) out.push_back('\'');
  out.reserve(out.size() + text.size());
  static constexpr char kDigits[] = "0123456789ABCDEF";
  while (!text.empty()) {
    const std::optional<platform::Decoded> decoded = platform::decode_utf8(text);
    const auto byte = static_cast<unsigned char>(text.front());
    // A byte that is not part of a whole UTF-8 character (a sequence cut
    // off by the end included) is written as an escape, as standard error
    // shows it, so that the table is UTF-8 text throughout.
    if (byte >= 0x80 && (!decoded || (decoded->cp == 0xFFFD && decoded->length == 1))) {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, decoded->length));
    text.remove_prefix(decoded->length);
  }
  return out;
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

void append_number(std::string& out, double value) { out += analysis::shortest_text(value); }

std::span<const std::string_view> columns() { return kColumns; }

void cells(const Row& row, std::vector<Cell>& c) {
  c.clear();
  auto number = [&c](double v) { c.push_back({Cell::Kind::number, v, {}}); };
  auto optional = [&](const std::optional<double>& v) {
    if (v) {
      number(*v);
    } else {
      c.emplace_back();
    }
  };
  auto text = [&c](const std::string& t) {
    if (t.empty()) {
      c.emplace_back();
    } else {
      c.push_back({Cell::Kind::text, 0, t});
    }
  };
  text(row.path);
  if (row.measures) {
    const Measures& m = *row.measures;
    const analysis::Indices& x = m.analysis.indices;
    for (double value : {x.amo, x.mo, x.dx, x.ivr, x.papr, x.vpr, x.in, x.sm}) number(value);
    optional(x.has_rate() ? std::optional<double>(x.crp) : std::nullopt);
    for (int value : {m.n_classified, m.min_ms, m.max_ms}) number(value);
    number(m.range_s);
    number(m.median_s);
    optional(m.si);
    optional(m.si_sqrt);
  } else {
    c.resize(c.size() + 16);
  }
  text(row.error);
  if (row.time_domain) {
    const analysis::TimeDomain& t = *row.time_domain;
    number(static_cast<double>(row.first_interval));
    for (const std::optional<double>& v :
         {t.mean_nn, t.sdnn, t.rmssd, t.sdsd, t.pnn50, t.pnn20, t.hti, t.mean_hr_inst}) {
      optional(v);
    }
    number(t.artefacts);
  } else {
    c.resize(c.size() + 10);
  }
  text(row.note);
}

void append_header(std::string& out) {
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(kColumns[i]);
  }
  out.append("\r\n");
}

void append_row(std::string& out, const Row& row) {
  thread_local std::vector<Cell> row_cells;
  cells(row, row_cells);
  bool first = true;
  for (const Cell& cell : row_cells) {
    if (!first) out.push_back(',');
    first = false;
    if (cell.kind == Cell::Kind::number) append_number(out, cell.number);
    if (cell.kind == Cell::Kind::text) append_field(out, cell_text(cell.text));
  }
  out.append("\r\n");
}

void write_csv(std::ostream& out, const std::vector<Row>& rows) {
  std::string text;
  append_header(text);
  for (const Row& row : rows) append_row(text, row);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace report
