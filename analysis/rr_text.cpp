// The lenient RR reader. Each line is cut at "#", trimmed of blanks, and
// then must be empty or one decimal number (an optional sign, digits, a
// point, an exponent). Only the first line with text may be something else:
// that is the header, such as "RR" or "rr_ms", if it has a letter that is
// not part of a number's text. A byte 26 (DOS's end of file) ends the text.
//
// Values are checked against what an interval can be, 0 to 32767 ms once
// converted. A file in seconds read as milliseconds would pass that check
// and give nonsense, so when every value is below kSecondsLike ms (no heart
// beats within 10 ms, while intervals in seconds are all below 10) the file
// is refused with the hint to give the unit.

#include "analysis/rr_text.h"

#include <algorithm>
#include <cmath>

#include "analysis/number_text.h"

namespace analysis {

namespace {

constexpr double kSecondsLike = 10;

std::string_view trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\f\v");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r\f\v");
  return s.substr(first, last - first + 1);
}

std::optional<double> number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // A number here starts with a digit or a point, never "inf" or "nan".
  const char first = s[0] == '-' ? (s.size() > 1 ? s[1] : '\0') : s[0];
  if (!(first >= '0' && first <= '9') && first != '.') return std::nullopt;
  const std::optional<double> value = parse_decimal(s);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool has_letter(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80) return true;
  }
  return false;
}

bool same_letters(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether a line is a header: it has a letter, and its letters are not
// those of a number's text. A line that starts as a number does ("8OO",
// "0x10", "800 ms", "1e"), as do "inf" and "nan": a number was meant
// there, and the line is an error like any other that is no number.
bool is_header(std::string_view s) {
  if (!has_letter(s)) return false;
  std::string_view rest = s;
  if (rest.starts_with('+') || rest.starts_with('-')) rest.remove_prefix(1);
  if (rest.starts_with('.')) rest.remove_prefix(1);
  if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') return false;
  for (std::string_view word : {"inf", "infinity", "nan"}) {
    if (same_letters(rest, word)) return false;
  }
  return true;
}

// The text of a line for a message: at most 40 bytes of it.
// Control characters are shown as "?", so that a binary file read by
// mistake cannot put terminal commands into a message.
std::string quoted(std::string_view s) {
  constexpr size_t kShown = 40;
  // Cut before a character that the 40 bytes would split, never inside
  // one: a Cyrillic letter is two bytes.
  size_t cut = std::min(kShown, s.size());
  while (cut > 0 && cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  std::string shown(s.substr(0, cut));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "'" + shown + (s.size() > cut ? "...'" : "'");
}

std::string format_value(double v) { return shortest_text(v); }

}  // namespace

RrText read_rr_text(std::string_view text, RrUnit unit) {
  RrText out;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // A DOS end-of-file byte ends the text, as it ends a record's data.
  if (const size_t eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  const double scale = unit == RrUnit::s ? 1000.0 : 1.0;
  bool seen_text = false;
  long line_no = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const std::optional<double> value = number(line);
    if (!value) {
      // A header names its column: it has a letter. "800,5" is a number
      // written with a decimal comma, and an error on its own line.
      if (!seen_text && is_header(line)) {
        out.header_line = line_no;
        seen_text = true;
        continue;
      }
      out.error = "line " + std::to_string(line_no) + ": " + quoted(line) + " is no number";
      return out;
    }
    seen_text = true;
    const double ms = *value * scale;
    // Rounded to whole milliseconds the interval must still fit.
    if (!(ms >= 0 && ms < kMaxRrMs + 0.5)) {
      out.error = "line " + std::to_string(line_no) + ": " + quoted(line) + " is no interval (0 to 32767 ms" +
                  (unit == RrUnit::s ? std::string(", 0 to 32.767 s") : std::string()) + ")";
      return out;
    }
    out.ms.push_back(ms);
    out.lines.push_back(line_no);
  }
  if (out.ms.empty()) {
    out.error = "no intervals";
    return out;
  }
  if (unit == RrUnit::ms) {
    bool all_small = true;
    for (double v : out.ms) all_small = all_small && v < kSecondsLike;
    if (all_small) {
      out.error = "line " + std::to_string(out.lines.front()) + ": " + format_value(out.ms.front()) +
                  " ms is no heartbeat interval; every value is below 10, as intervals in seconds "
                  "are: read them with --unit=s";
    }
  }
  return out;
}

}  // namespace analysis
