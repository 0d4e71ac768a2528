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

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <ostream>

#include "base/files.h"
#include "analysis/number_text.h"
#include "analysis/record_file.h"
#include "platform/text/cp866.h"
#include "records/record_files.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/rows.h"

namespace report {

namespace {

// Every record the recorder writes has at most 900 bytes.
constexpr size_t kWholeFileBytes = 64 * 1024;
// An RR series of a whole day is well under 2 MB.
constexpr size_t kMaxRrBytes = 64 * 1024 * 1024;

// Reads up to `limit` bytes of the file at `path` into `out` and gives its
// identity, or the reason why it cannot. The file is opened without
// waiting on it and must be a regular file: a pipe or a device put in a
// record's place between the walk and the read would otherwise block or
// never end.
base::Result<FileId> read_regular(const std::string& path, size_t limit, std::string& out) {
  base::Result<base::RegularFile, base::OpenFailure> opened =
      base::open_regular(path, base::Reads::as_opened);
  if (!opened) {
    const base::OpenFailure& failure = opened.error();
    if (failure.step != base::OpenFailure::Step::kind) return base::Error::from_errno(failure.code);
    return base::Error::from_text(failure.kind == base::FileKind::folder ? "a folder, not a record file"
                                                                         : "not a record file or folder");
  }
  const base::RegularFile& file = opened.value();
  if (base::Result<void> read = base::read_regular_up_to(file.fd.get(), out, limit); !read.ok()) {
    return read.error();
  }
  return FileId{file.device, file.inode};
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the reading rules did with a file, in words; empty for a file that
// held exactly the 100 numbers of a record.
std::string record_note(const analysis::RecordFacts& f, const analysis::Series& series) {
  using Stop = analysis::RecordFacts::Stop;
  const long n = f.numbers;
  // Nearly every file is a record as the recorder wrote it.
  if (n == analysis::kIntervals && f.stop != Stop::text && f.wrapped == 0) return {};
  const std::string at = " at byte " + std::to_string(f.stop_offset + 1);
  std::vector<std::string> parts;
  if (n < analysis::kIntervals) {
    std::string held =
        n == 0 ? "the file holds no number" : "the file holds " + plural(n, "number", "numbers");
    if (f.stop == Stop::text) held += ", then text that is no number" + at;
    if (f.stop == Stop::ctrl_z) held += ", then byte 26, which ends the data";
    parts.push_back(held);
    parts.push_back(n == 0 ? "all 100 intervals are 0"
                           : "intervals " + std::to_string(n + 1) + " to 100 repeat the last, " +
                                 std::to_string(series.intervals_ms.back()));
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

void add_note(std::string& note, const std::string& part) {
  if (part.empty()) return;
  note += (note.empty() ? "" : "; ") + part;
}

// Why a value of the compared columns is empty or short, in words.
std::string hrv_note(const analysis::TimeDomain& t, const Hrv& h, std::span<const double> rr) {
  std::string note;
  const bool no_rate = std::any_of(rr.begin(), rr.end(), [](double x) { return !(x > 0); });
  if (!t.min_hr) add_note(note, "no min_hr: no interval is above 0 ms");
  if (t.min_hr && !t.max_hr) add_note(note, "no max_hr: an interval of 0 ms or less");
  if (!h.frequency) {
    add_note(note, rr.size() < 4 ? "no frequency bands: fewer than 4 intervals"
                   : no_rate     ? "no frequency bands: an interval of 0 ms or less has no beat time"
                                 : "no frequency bands: the beats span less than 2 samples at 4 Hz");
  } else {
    const analysis::FrequencyDomain& f = *h.frequency;
    const std::string seconds = std::to_string(std::lround(f.seconds)) + " s";
    if (f.seconds < 120) {
      add_note(note, "LF and VLF over " + seconds + ", less than the 2 and 5 min they need");
    } else if (f.seconds < 300) {
      add_note(note, "VLF over " + seconds + ", less than the 5 min it needs");
    }
    if (!f.lf_nu) {
      add_note(note, "no lf_hf, lf_nu or hf_nu: LF and HF are 0");
    } else if (!f.lf_hf) {
      add_note(note, "no lf_hf: HF is 0");
    }
  }
  if (!h.poincare) add_note(note, "no sd1_ms or sd2_ms: fewer than 3 intervals");
  if (!h.sampen) {
    add_note(note, rr.size() > analysis::kSampenMostIntervals
                       ? "no sampen: more than " + std::to_string(analysis::kSampenMostIntervals) +
                             " intervals, whose pairs would take hours"
                       : std::string("no sampen: no two templates match within r"));
  }
  if (!h.dfa_a1) {
    add_note(note, rr.size() < static_cast<size_t>(analysis::kDfaLargest)
                       ? "no dfa_a1: fewer than 16 intervals"
                       : "no dfa_a1: a straight line fits every box of some size exactly");
  }
  return note;
}

std::string corrected_note(const analysis::ArtefactCounts& c) {
  if (c.total() == 0) return {};
  std::vector<std::string> parts;
  if (c.missed > 0) parts.push_back(plural(c.missed, "missed beat split", "missed beats split"));
  if (c.extra > 0) parts.push_back(plural(c.extra, "extra beat merged", "extra beats merged"));
  if (const long others = c.ectopic + c.long_short; others > 0) {
    parts.push_back(plural(others, "interval interpolated", "intervals interpolated"));
  }
  std::string text = plural(c.total(), "interval", "intervals") + " corrected (";
  for (size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? ", " : "") + parts[i];
  return text + ")";
}

// The time-domain and compared values of a row: over `used` (the
// intervals as read, or corrected with --correct), the 20 % rule and the
// artefact classes over the intervals as read.
// `known`, when given, holds the time-domain values of `used` already,
// with the 20 % count of the intervals as read.
void measure_intervals(Row& row, std::span<const double> as_read, std::span<const double> used,
                       const analysis::ArtefactCounts& classes, bool corrected,
                       const analysis::TimeDomain* known = nullptr) {
  if (known) {
    row.time_domain = *known;
  } else {
    row.time_domain = analysis::time_domain(used);
    if (corrected) row.time_domain->artefacts = analysis::time_domain(as_read).artefacts;
  }
  Hrv h;
  h.classes = classes;
  h.frequency = analysis::frequency_domain(used);
  h.poincare = analysis::poincare(used);
  h.sampen = analysis::sample_entropy(used);
  h.dfa_a1 = analysis::dfa_alpha1(used);
  if (corrected) add_note(row.note, corrected_note(classes));
  const std::string why = hrv_note(*row.time_domain, h, used);
  if (!why.empty()) {
    row.measures_note = row.note.size();
    add_note(row.note, why);
  }
  row.hrv = std::move(h);
}

// A record row from a read series.
void fill_record_row(Row& row, const analysis::RecordFacts& facts, bool correct) {
  row.measures = measure(row.series);
  std::array<double, analysis::kIntervals> rr;
  std::copy(row.series.intervals_ms.begin(), row.series.intervals_ms.end(), rr.begin());
  row.note = record_note(facts, row.series);
  const std::vector<analysis::Beat> beats = analysis::classify_artefacts(rr);
  const analysis::ArtefactCounts classes = analysis::count_artefacts(beats);
  if (correct) {
    const analysis::Corrected fixed = analysis::correct_artefacts(rr, beats);
    measure_intervals(row, rr, fixed.rr_ms, classes, true);
  } else {
    measure_intervals(row, rr, rr, classes, false);
  }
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
  std::copy(series.intervals_ms.begin(), series.intervals_ms.end(), v.begin());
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

Row analyse_record_bytes(const std::string& path, std::string_view bytes, bool correct) {
  Row row;
  row.path = path;
  analysis::Reader reader;
  analysis::RecordFacts facts;
  analysis::read_record_bytes(bytes, row.series, reader, &facts);
  fill_record_row(row, facts, correct);
  return row;
}

namespace {
Row read_record_entry(const Entry& entry, bool correct, bool* own_table);
}  // namespace

// Why a table of this program's gives no row.
constexpr const char* kOwnTable = "a table that beatreport wrote, not read as an input";

bool is_own_table(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The first columns, which every table of this program has begun with,
  // between commas or, for Excel, semicolons. Every record is checked, so
  // the two beginnings are made once.
  static const std::array<std::string, 2> beginnings = [] {
    std::array<std::string, 2> made;
    for (size_t s = 0; s < made.size(); ++s) {
      for (size_t i = 0; i < 10; ++i) made[s] += std::string(columns()[i].name) + (s == 0 ? ',' : ';');
    }
    return made;
  }();
  return std::any_of(beginnings.begin(), beginnings.end(),
                     [text](const std::string& first) { return text.starts_with(first); });
}

Made prepare_rr_text(const std::string& path, std::string_view text, const Windows& windows) {
  Made made;
  if (is_own_table(text)) {
    made.skipped = kOwnTable;
    return made;
  }
  analysis::RrText read = analysis::read_rr_text(text, windows.unit);
  if (!read.error.empty()) {
    made.rows.push_back(error_row(path, read.error, false));
    return made;
  }
  const long count = static_cast<long>(read.ms.size());
  Windows w = windows;
  if (w.whole) w.length = w.step = count;
  if (count < w.length) {
    made.rows.push_back(error_row(path,
                                  "only " + plural(count, "interval", "intervals") +
                                      ", fewer than a window of " + std::to_string(w.length) + " (--window)",
                                  false));
    return made;
  }
  RrSeries series{path, std::move(read), std::nullopt, w, {}, {}};
  // The classes are found over the whole series, each from the 91 beats
  // around it, so that a window's edge changes no interval's class.
  const std::vector<analysis::Beat> beats = analysis::classify_artefacts(series.read.ms);
  for (size_t j = 0; j < beats.size(); ++j) {
    if (beats[j] != analysis::Beat::normal)
      series.artefacts[static_cast<size_t>(beats[j]) - 1].push_back(static_cast<long>(j));
  }
  if (w.correct) series.corrected = analysis::correct_artefacts(series.read.ms, beats);
  made.series = std::move(series);
  return made;
}

long RrSeries::count() const {
  return (static_cast<long>(read.ms.size()) - windows.length) / windows.step + 1;
}

Row RrSeries::row(long k) const { return make_row(k, nullptr); }

namespace {

// The span of the corrected series that comes from intervals [first, end)
// as read.
std::pair<size_t, size_t> corrected_span(const analysis::Corrected& corrected, long first, long end) {
  const auto& from = corrected.source;
  return {static_cast<size_t>(std::lower_bound(from.begin(), from.end(), first) - from.begin()),
          static_cast<size_t>(std::lower_bound(from.begin(), from.end(), end) - from.begin())};
}

}  // namespace

void RrSeries::rows(long from, long to, std::vector<Row>& out) const {
  const Windows& w = windows;
  if (w.step >= w.length) {
    // Windows that share no interval: each measured on its own.
    for (long k = from; k < to; ++k) out.push_back(row(k));
    return;
  }
  // Overlapping windows: the time-domain values slide with them, over the
  // intervals used, and the 20 % count over the intervals as read.
  analysis::SlidingTimeDomain used, as_read;
  for (long k = from; k < to; ++k) {
    const long first = k * w.step;
    const long end = first + w.length;
    const std::span<const double> series = w.correct ? std::span<const double>(corrected.rr_ms) : read.ms;
    const auto [a, b] = w.correct
                            ? corrected_span(corrected, first, end)
                            : std::pair<size_t, size_t>(static_cast<size_t>(first), static_cast<size_t>(end));
    if (k == from) {
      used.assign(series, a, b);
      if (w.correct) as_read.assign(read.ms, static_cast<size_t>(first), static_cast<size_t>(end));
    } else {
      used.move_to(a, b);
      if (w.correct) as_read.move_to(static_cast<size_t>(first), static_cast<size_t>(end));
    }
    analysis::TimeDomain t = used.measures();
    if (w.correct) t.artefacts = as_read.measures().artefacts;
    out.push_back(make_row(k, &t));
  }
}

Row RrSeries::make_row(long k, const analysis::TimeDomain* known) const {
  const Windows& w = windows;
  const long total = static_cast<long>(read.ms.size());
  const long first = k * w.step;
  const long end = first + w.length;
  Row row;
  row.path = path;
  row.record = false;
  row.first_interval = first + 1;
  row.file = file;
  const std::span<const double> window(read.ms.data() + first, static_cast<size_t>(w.length));
  if (w.length == analysis::kIntervals) {
    // Whole milliseconds, halves away from zero; the reader has kept
    // every value within 16 bits once rounded.
    for (int i = 0; i < analysis::kIntervals; ++i) {
      row.series.intervals_ms[i] = static_cast<int16_t>(std::lround(window[static_cast<size_t>(i)]));
    }
    row.measures = measure(row.series);
  } else {
    row.note = "the indices of variational pulsometry are taken over windows of 100 intervals only";
  }
  // The intervals between this window and the next one (a step longer
  // than the window leaves some out), or after the last window, are named
  // in the row before them, so that every interval left out is told.
  const long next = k + 1 < count() ? first + w.step : total;
  if (end < next) {
    add_note(row.note,
             "intervals " + std::to_string(end + 1) + " to " + std::to_string(next) + " are in no window");
  }
  // What the reading and the windows did comes first in the note, then
  // what the compared columns need.
  auto in_window = [first, end](const std::vector<long>& places) {
    return std::lower_bound(places.begin(), places.end(), end) -
           std::lower_bound(places.begin(), places.end(), first);
  };
  analysis::ArtefactCounts classes;
  classes.ectopic = in_window(artefacts[0]);
  classes.long_short = in_window(artefacts[1]);
  classes.missed = in_window(artefacts[2]);
  classes.extra = in_window(artefacts[3]);
  if (w.correct) {
    // The corrected intervals that come from the window's.
    const auto [a, b] = corrected_span(corrected, first, end);
    measure_intervals(row, window, std::span<const double>(corrected.rr_ms).subspan(a, b - a), classes, true,
                      known);
  } else {
    measure_intervals(row, window, window, classes, false, known);
  }
  return row;
}

namespace {

// Every row of what an entry gave, the series' windows made at once.
std::vector<Row> all_rows(Made made) {
  if (made.series) {
    made.series->rows(0, made.series->count(), made.rows);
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
      made.rows.push_back(analyse_record_bytes(entry.path, *stdin_bytes, windows.correct));
      return made;
    }
    return prepare_rr_text(entry.path, *stdin_bytes, windows);
  }
  if (record) {
    bool own_table = false;
    Row row = read_record_entry(entry, windows.correct, &own_table);
    if (own_table) {
      made.skipped = kOwnTable;
    } else {
      made.rows.push_back(std::move(row));
    }
    return made;
  }
  std::string text;
  const base::Result<FileId> id = read_regular(entry.path, kMaxRrBytes + 1, text);
  if (!id.ok()) {
    made.rows.push_back(error_row(entry.path, id.error().text, false));
    return made;
  }
  if (text.size() > kMaxRrBytes) {
    made.rows.push_back(error_row(entry.path, "larger than 64 MiB, more than any RR series", false));
    return made;
  }
  made = prepare_rr_text(entry.path, text, windows);
  if (made.series) made.series->file = id.value();
  for (Row& row : made.rows) row.file = id.value();
  return made;
}

std::vector<Row> analyse_entry(const Entry& entry, const Windows& windows, const std::string* stdin_bytes) {
  return all_rows(prepare_entry(entry, windows, stdin_bytes));
}

namespace {

// A record's row, as analyse_file makes it; with `own_table`, a file that
// is a table of this program's gives no row but sets it.
Row read_record_entry(const Entry& entry, bool correct, bool* own_table) {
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
  const base::Result<FileId> id = read_regular(entry.path, kWholeFileBytes, buffer);
  if (!id.ok()) {
    row.error = id.error().text;
    return row;
  }
  row.file = id.value();
  if (own_table && is_own_table(buffer)) {
    *own_table = true;
    return row;
  }
  analysis::Reader reader;
  analysis::RecordFacts facts;
  if (buffer.size() == kWholeFileBytes) {
    const base::Result<void> read = records::read_record(entry.path, row.series, reader, &facts);
    if (!read.ok()) {
      row.error = read.error().text.empty() ? "cannot be read" : read.error().text;
      return row;
    }
  } else {
    analysis::read_record_bytes(buffer, row.series, reader, &facts);
  }
  fill_record_row(row, facts, correct);
  return row;
}

}  // namespace

Row analyse_file(const Entry& entry, bool correct) { return read_record_entry(entry, correct, nullptr); }

}  // namespace report
