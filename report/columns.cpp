// The table's columns, in one list: each column's name, what the help says
// of it, and how its cell is taken from a row. The header, the cells (CSV
// and workbook alike), the column part of --help and the check of the
// manual page and the README all read this list, so a column is added or
// moved in one place.
//
// The columns up to `error` are the first table's, in their places; later
// ones come after it, so that programs that read the first table by
// position read this one too.

#include <algorithm>
#include <cmath>

#include "analysis/number_text.h"
#include "platform/text/cp866.h"
#include "report/columns.h"
#include "report/csv.h"

namespace report {

namespace {

// The braces fill the cell's kind, number and text in that order, so a number cell carries an
// empty text. The value goes in unrounded; how many digits are shown is settled later, in
// append_number.
Cell number(double v) { return {Cell::Kind::number, v, {}}; }
// A missing value becomes the default cell and not a 0, so a reader of the table can tell "could
// not be computed" from a measured 0, which still gives a number cell.
Cell optional(const std::optional<double>& v) { return v ? number(*v) : Cell{}; }
// An empty string gives the default cell, so a good row's empty error and a row without a note are
// treated like any other absent value.
Cell text(const std::string& t) { return t.empty() ? Cell{} : Cell{Cell::Kind::text, 0, t}; }

// A cell of a row's part that may be absent (an error row has none).
template <class Part, class Get>
Cell of(const std::optional<Part>& part, Get get) {
  // `get` runs only when the part is there, so the lambdas in the list may use its argument
  // without a test of their own. It must return a Cell, the type of the other branch. Calls can be
  // nested: the outer one opens the row's part, the inner one an optional part within it.
  return part ? get(*part) : Cell{};
}

// Returns a reference into `m`, not a copy, so it is good only as long as the Measures it came
// from.
const analysis::Indices& indices(const Measures& m) { return m.analysis.indices; }

// A heading belongs to the column that opens its group; the columns after it leave the field
// empty, and columns_help prints a heading just before the column that carries it. When a new
// column is put in front of a group's first one, the heading has to move to it.
constexpr std::string_view kVariational = "Columns, as beatview computes and shows them:";
constexpr std::string_view kFurther =
    "Further columns, in the conventions of other HRV tools, over all 100 intervals:";
constexpr std::string_view kTimeDomain =
    "Time-domain columns, as the common HRV toolboxes compute them, over the\n"
    "record's 100 intervals or the window's, fractions of a ms kept:";
constexpr std::string_view kCompared =
    "Columns that HRV users compare between tools, over the same intervals,\n"
    "corrected first with --correct; empty where a value cannot be\n"
    "computed, and the note says why:";

// The order here is the order of the table, and append_header and append_row both walk it, which
// keeps names and cells in step. Each entry gives the name, the help text, the function that takes
// the cell from a row, and for the first column of a group its heading. The functions capture
// nothing and depend on the row alone. Line breaks in a help text are put in by hand; columns_help
// indents what follows them.
const Column kColumns[] = {
    {"path", "the file, as found from the PATH given", [](const Row& r) { return text(r.path); },
     kVariational},
    {"amo", "AMo, per cent of the 100 intervals in the modal 50 ms class",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).amo); }); }},
    {"mo", "Mo, centre of the modal class, s",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).mo); }); }},
    {"dx", "dX, width of the run of occupied classes around the mode, s",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).dx); }); }},
    {"ivr", "IVR = AMo / dX",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).ivr); }); }},
    {"papr", "PAPR = AMo / Mo",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).papr); }); }},
    {"vpr", "VPR = 1 / (Mo * dX)",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).vpr); }); }},
    {"in", "IN = AMo / (2 * Mo * dX), the stress index with Mo and dX",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).in); }); }},
    {"sm", "sum of the 100 intervals, ms",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(indices(m).sm); }); }},
    {"hr", "mean heart rate, beats per minute (empty when sm is 0)",
     [](const Row& r) {
       // The rate is read only after has_rate() has said that there is one; without it the cell
       // stays empty while the row's other indices are still shown.
       return of(r.measures, [](const Measures& m) {
         return indices(m).has_rate() ? number(indices(m).heart_rate_bpm) : Cell{};
       });
     }},
    {"n_classified", "intervals within 201..1500 ms (those in the histogram)",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(m.n_classified); }); },
     kFurther},
    {"min_ms", "shortest interval, ms",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(m.min_ms); }); }},
    {"max_ms", "longest interval, ms",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(m.max_ms); }); }},
    {"range_s", "max - min (MxDMn), s",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(m.range_s); }); }},
    {"median_s", "median interval (mean of the 50th and 51st), s",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return number(m.median_s); }); }},
    {"si_median_range",
     "Baevsky's stress index with the median in place of Mo and\n"
     "the range in place of dX: AMo / (2 * median * range);\n"
     "empty when the range is 0 or the median is not positive",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return optional(m.si); }); }},
    {"si_sqrt", "its square root, the form some HRV software reports as\n\"stress index\"",
     [](const Row& r) { return of(r.measures, [](const Measures& m) { return optional(m.si_sqrt); }); }},
    {"error",
     "empty for a good row; otherwise why the record is missing,\n"
     "and the other columns are empty (a picture that could not\n"
     "be written keeps the values)",
     [](const Row& r) { return text(r.error); }},
    {"first_interval", "number of the row's first interval in its file (from 1)",
     [](const Row& r) { return r.time_domain ? number(static_cast<double>(r.first_interval)) : Cell{}; },
     kTimeDomain},
    {"mean_nn_ms", "mean interval",
     [](const Row& r) {
       // Two things can leave this cell empty: the row has no time-domain part at all, or it has
       // one in which this value is absent. The other optional values of the part work the same
       // way.
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.mean_nn); });
     }},
    {"sdnn_ms", "standard deviation of the intervals, with n - 1",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.sdnn); });
     }},
    {"rmssd_ms", "root of the mean squared successive difference",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.rmssd); });
     }},
    {"sdsd_ms", "standard deviation of the successive differences, with n - 1",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.sdsd); });
     }},
    {"pnn50", "per cent of successive differences over 50 ms, of the\nnumber of intervals n",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.pnn50); });
     }},
    {"pnn20", "the same over 20 ms",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.pnn20); });
     }},
    {"hti",
     "triangular index: n / the count of the fullest bin of\n"
     "7.8125 ms bins from 0 (each closed on the left, the last on\n"
     "both sides)",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.hti); });
     }},
    {"mean_hr_inst", "mean of 60000 / interval (empty when an interval is 0)",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.mean_hr_inst); });
     }},
    {"artefacts",
     "intervals that differ from the one before by more than 20 %\n"
     "of it (Malik's criterion), of the intervals as read; only\n"
     "counted, nothing is changed",
     [](const Row& r) {
       // A plain count, not an optional value: once the time-domain part is there the cell is
       // filled, and 0 is written as 0.
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return number(t.artefacts); });
     }},
    {"note",
     "what the reading did that the values do not show: how many\n"
     "numbers a record held when the reading rules filled in or\n"
     "left out; for a window, the intervals after it that are\n"
     "in no window; intervals corrected; and why a value after it\n"
     "is empty or short",
     [](const Row& r) { return text(r.note); }},
    {"min_hr", "60000 / the longest interval, beats per minute",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.min_hr); });
     },
     kCompared},
    {"max_hr", "60000 / the shortest interval, beats per minute",
     [](const Row& r) {
       return of(r.time_domain, [](const analysis::TimeDomain& t) { return optional(t.max_hr); });
     }},
    {"vlf_ms2",
     "power from 0 to 0.04 Hz, ms^2: the not-a-knot cubic spline\n"
     "through (beat time, interval) sampled at 4 Hz, its mean\n"
     "removed, Welch's periodogram (periodic Hann segments of\n"
     "300 s, 50 % overlap, density, one-sided), the trapezoid rule\n"
     "over the closed band",
     [](const Row& r) {
       // The cell needs both the row's hrv part and the frequency part inside it; if either is
       // missing it is empty. The power itself is then always a number.
       return of(r.hrv,
                 [](const Hrv& h) { return of(h.frequency, [](const auto& f) { return number(f.vlf); }); });
     }},
    {"lf_ms2", "power from 0.04 to 0.15 Hz, ms^2",
     [](const Row& r) {
       return of(r.hrv,
                 [](const Hrv& h) { return of(h.frequency, [](const auto& f) { return number(f.lf); }); });
     }},
    {"hf_ms2", "power from 0.15 to 0.4 Hz, ms^2",
     [](const Row& r) {
       return of(r.hrv,
                 [](const Hrv& h) { return of(h.frequency, [](const auto& f) { return number(f.hf); }); });
     }},
    {"lf_hf", "LF / HF",
     [](const Row& r) {
       return of(r.hrv, [](const Hrv& h) {
         // One level more than for the powers: the ratio may be absent even when the bands were
         // computed, so it goes through optional() and not number().
         return of(h.frequency, [](const auto& f) { return optional(f.lf_hf); });
       });
     }},
    {"lf_nu", "100 * LF / (LF + HF)",
     [](const Row& r) {
       return of(r.hrv, [](const Hrv& h) {
         return of(h.frequency, [](const auto& f) { return optional(f.lf_nu); });
       });
     }},
    {"hf_nu", "100 * HF / (LF + HF)",
     [](const Row& r) {
       return of(r.hrv, [](const Hrv& h) {
         return of(h.frequency, [](const auto& f) { return optional(f.hf_nu); });
       });
     }},
    {"sd1_ms", "Poincare SD1: deviation, with n - 1, of\n(RR[i+1] - RR[i]) / sqrt 2",
     [](const Row& r) {
       // As with the band powers, sd1 and sd2 come from one optional part, so the two cells are
       // filled or empty together.
       return of(r.hrv,
                 [](const Hrv& h) { return of(h.poincare, [](const auto& p) { return number(p.sd1); }); });
     }},
    {"sd2_ms", "Poincare SD2: the same of (RR[i+1] + RR[i]) / sqrt 2",
     [](const Row& r) {
       return of(r.hrv,
                 [](const Hrv& h) { return of(h.poincare, [](const auto& p) { return number(p.sd2); }); });
     }},
    {"sampen",
     "sample entropy: m = 2, r = 0.2 * sdnn, Chebyshev distance,\n"
     "-ln(A / B) over the same N - m template starts",
     [](const Row& r) { return of(r.hrv, [](const Hrv& h) { return optional(h.sampen); }); }},
    {"dfa_a1", "DFA alpha 1 over boxes of 4 to 16 intervals",
     [](const Row& r) { return of(r.hrv, [](const Hrv& h) { return optional(h.dfa_a1); }); }},
    {"artefacts_ectopic",
     "intervals classed ectopic after Lipponen and Tarvainen\n"
     "(2019), of the intervals as read",
     [](const Row& r) {
       // A cell holds its number as a double, which is exact for whole counts up to 2^53.
       return of(r.hrv, [](const Hrv& h) { return number(static_cast<double>(h.classes.ectopic)); });
     }},
    {"artefacts_long_short", "intervals classed long or short",
     [](const Row& r) {
       return of(r.hrv, [](const Hrv& h) { return number(static_cast<double>(h.classes.long_short)); });
     }},
    {"artefacts_missed", "intervals that hold a missed beat",
     [](const Row& r) {
       return of(r.hrv, [](const Hrv& h) { return number(static_cast<double>(h.classes.missed)); });
     }},
    {"artefacts_extra", "intervals cut short by an extra beat",
     [](const Row& r) {
       return of(r.hrv, [](const Hrv& h) { return number(static_cast<double>(h.classes.extra)); });
     }},
};

}  // namespace

// The span refers to the constant array itself, which lasts as long as the program, so callers may
// keep it.
std::span<const Column> columns() { return kColumns; }

// Builds the column part of the help from the same list as the table: an optional group heading,
// then the name indented by two and its help text beside it.
std::string columns_help() {
  std::string out;
  constexpr size_t kNameWidth = 14;
  for (const Column& c : kColumns) {
    if (!c.group.empty()) out.append(c.group).append("\n");
    out.append("  ").append(c.name);
    // Pads the name to 14 characters, so help texts start after 16: "amo" gets 11 spaces. A name
    // of 14 or more, such as first_interval, gets two spaces instead, since the subtraction would
    // wrap around for a longer one; its text then starts further right.
    out.append(c.name.size() < kNameWidth ? kNameWidth - c.name.size() : 2, ' ');
    for (char ch : c.help) {
      out.push_back(ch);
      // Continuation lines are indented by 16, the two leading spaces plus the name's width, to
      // line up with the first line of the text.
      if (ch == '\n') out.append(kNameWidth + 2, ' ');
    }
    out.push_back('\n');
  }
  return out;
}

// Replaces what `out` held with one cell for each column, empty ones included, so that out[i]
// belongs to columns()[i]. Clearing a vector keeps its storage, so one passed in again for row
// after row need not allocate each time.
void cells(const Row& row, std::vector<Cell>& out) {
  out.clear();
  for (const Column& c : kColumns) out.push_back(c.cell(row));
}

namespace {

// A spreadsheet that opens the table takes a cell that starts with one of
// these as a formula and runs it; a leading apostrophe is the mark that
// spreadsheets document for "this is text". A lone "-" (standard input's
// path) is no formula and stays as it is.
bool reads_as_formula(std::string_view text) {
  // The length test also guards text[0] against an empty text. Only text cells come here; a
  // negative number goes through append_number and gets no apostrophe.
  return text.size() > 1 && std::string_view("=+-@").find(text[0]) != std::string_view::npos;
}

}  // namespace

// Makes a text fit for a cell: the apostrophe where it is needed, then whole UTF-8 characters
// copied and stray bytes escaped. CSV quoting is not done here but in append_field, which has to
// come after.
std::string cell_text(std::string_view text) {
  std::string out;
  if (reads_as_formula(text)) out.push_back('\'');
  // Only a first estimate, since each escaped byte grows to four characters; the string grows
  // further by itself when there are many.
  out.reserve(out.size() + text.size());
  static constexpr char kDigits[] = "0123456789ABCDEF";
  while (!text.empty()) {
    const std::optional<platform::Decoded> decoded = platform::decode_utf8(text);
    const auto byte = static_cast<unsigned char>(text.front());
    // A byte that is not part of a whole UTF-8 character (a sequence cut
    // off by the end included) is written as an escape, as standard error
    // shows it, so that the table is UTF-8 text throughout.
    if (byte >= 0x80 && (!decoded || (decoded->cp == 0xFFFD && decoded->length == 1))) {
      // A lone byte 0xE9 becomes \xE9: its high half, 14, picks E and its low half picks 9. Only
      // this one byte is dropped, so decoding starts afresh at the next. A real U+FFFD in the text
      // takes three bytes, fails the length test above and is copied like any other character.
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
      text.remove_prefix(1);
      continue;
    }
    // For a byte from 0x80 up, the test above has made sure that `decoded` holds a value; for an
    // ASCII byte this line counts on decode_utf8 to give one. The loop ends because each pass
    // takes something off the front.
    out.append(text.substr(0, decoded->length));
    text.remove_prefix(decoded->length);
  }
  return out;
}

// Appends one field, in quotes only when it holds a quote, a line break or the style's own
// separator. So a;b is quoted in the excel style and left bare in the other, and a,b the other way
// round.
void append_field(std::string& out, std::string_view text, CsvStyle style) {
  const char separator = style == CsvStyle::excel ? ';' : ',';
  // One pass over the text: find_first_of would search its set of
  // characters once for every character of the text.
  const bool quote = std::any_of(text.begin(), text.end(), [separator](char c) {
    return c == '"' || c == '\r' || c == '\n' || c == separator;
  });
  if (!quote) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    // A quote inside a quoted field is doubled: a"b is written as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// Writes the number without quotes. That works in the excel style too, where 0.85 becomes 0,85,
// because the separator there is a semicolon and the decimal comma cannot split the field.
void append_number(std::string& out, double value, CsvStyle style) {
  // Remembers where the number begins, so that only its own point is changed and not those in the
  // paths or numbers already in `out`.
  const size_t start = out.size();
  analysis::append_shortest_text(out, value);
  if (style == CsvStyle::excel) {
    for (size_t i = start; i < out.size(); ++i) {
      if (out[i] == '.') out[i] = ',';
    }
  }
}

// Has to be called once, before any row: the byte order mark counts only as the first bytes of the
// file.
void append_header(std::string& out, CsvStyle style) {
  // A byte order mark tells Excel that the file is UTF-8, which it would
  // otherwise read in the locale's code page.
  if (style == CsvStyle::excel) out.append("\xEF\xBB\xBF");
  const char separator = style == CsvStyle::excel ? ';' : ',';
  bool first = true;
  for (const Column& c : kColumns) {
    if (!first) out.push_back(separator);
    first = false;
    // Names are appended without quoting, so a new column's name must hold no comma, semicolon,
    // quote or line break.
    out.append(c.name);
  }
  out.append("\r\n");
}

// Appends one line of the table, with its cells in the order of append_header and the same
// separator; both calls must be given the same style.
void append_row(std::string& out, const Row& row, CsvStyle style) {
  const char separator = style == CsvStyle::excel ? ';' : ',';
  bool first = true;
  for (const Column& c : kColumns) {
    // The separator goes before each cell but the first, whether or not the cell is empty, so an
    // absent value keeps its place: 1, nothing and x give 1,,x. A flag is needed because `out` may
    // already hold the header and earlier rows.
    if (!first) out.push_back(separator);
    first = false;
    const Cell cell = c.cell(row);
    // A cell that is neither number nor text passes both tests and adds nothing.
    if (cell.kind == Cell::Kind::number) append_number(out, cell.number, style);
    if (cell.kind == Cell::Kind::text) {
      // Most cells (paths, notes) are plain ASCII that starts with no
      // formula character, which cell_text gives back as it is: those go
      // straight into the row, without a string of their own.
      const std::string_view text = cell.text;
      // This test must cover whatever cell_text would change. If cell_text learns to alter some
      // other plain ASCII text, the condition has to follow, or such text would skip it.
      const bool as_is = !reads_as_formula(text) && std::all_of(text.begin(), text.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x80;
      });
      if (as_is) {
        append_field(out, text, style);
      } else {
        // Escaping first and quoting second puts the apostrophe inside the quotes: in the excel
        // style =1;2 becomes "'=1;2". The temporary string lives until the call returns, which is
        // enough because append_field copies from it.
        append_field(out, cell_text(text), style);
      }
    }
  }
  out.append("\r\n");
}

}  // namespace report
