#pragma once
// The rows of the table: one entry's file read by the record reader (or as
// an RR series, cut into windows) and measured by the same analyse() that
// the result screen runs, so that the numbers are the ones beatview shows.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/artefacts.h"
#include "analysis/frequency_domain.h"
#include "analysis/nonlinear.h"
#include "analysis/rr_text.h"
#include "analysis/series.h"
#include "analysis/time_domain.h"
#include "report/collect.h"
#include "report/file_id.h"

namespace report {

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

}  // namespace report
