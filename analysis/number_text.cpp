// See number_text.h. The printf and strtod forms are used only where the
// standard library lacks std::to_chars / std::from_chars for doubles (the
// web page's build); a test holds them against the library's.

#include "analysis/number_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace analysis {

namespace {

// Whether `text` holds only what a decimal number may: from_chars and
// strtod also read "inf" and "nan", and strtod blanks, "+" and hexadecimal.
bool decimal_characters(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string_view::npos &&
         text.front() != '+';
}

}  // namespace

std::string shortest_text_by_printf(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The fewest significant digits that read back as the value.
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
    // A whole number: to_chars writes its exact digits, which are as many
    // as the shortest digits padded with zeros, and nearer the value.
    char whole[320];  // the largest double has 309 digits
    std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
    fixed = whole;
  } else {
    fixed = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
            digits.substr(static_cast<size_t>(exponent) + 1);
  }
  return sign + (fixed.size() <= scientific.size() ? fixed : scientific);
}

std::optional<double> parse_decimal_by_strtod(std::string_view text) {
  if (!decimal_characters(text)) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // Out of range, as from_chars sees it: too large, or too small to be
  // anything but zero (strtod also says so for the tiny subnormal values,
  // which from_chars takes).
  if (errno == ERANGE && (std::isinf(value) || value == 0)) return std::nullopt;
  return value;
}

void append_shortest_text(std::string& out, double value) {
#if !defined(__cpp_lib_to_chars)
  out += shortest_text_by_printf(value);
#else
  char buf[32];  // the longest shortest form of a double has 24 characters
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
#endif
}

std::string shortest_text(double value) {
  std::string out;
  append_shortest_text(out, value);
  return out;
}

std::optional<double> parse_decimal(std::string_view text) {
#if !defined(__cpp_lib_to_chars)
  return parse_decimal_by_strtod(text);
#else
  if (!decimal_characters(text)) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
#endif
}

}  // namespace analysis
