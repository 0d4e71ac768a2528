// See number_text.h. The printf and strtod forms are used only where the
// standard library lacks std::to_chars / std::from_chars for doubles (the
// web page's build); a test holds them against the library's.

#include "analysis/number_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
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

bool append_whole_number(std::string& out, double value) {
  // Below 2^53 every whole number is a double, so no shorter digits than
  // its own (trailing zeros apart) read back as it.
  if (!(std::fabs(value) < 0x1p53) || value != std::trunc(value)) return false;
  char text[24];  // "-d.ddddddddddddddde+15"
  char* at = text;
  if (std::signbit(value)) *at++ = '-';
  char digits[16] = {};  // from the last digit; 2^53 has 16
  int count = 0;
  auto magnitude = static_cast<uint64_t>(std::fabs(value));
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  int zeros = 0;
  while (zeros < count - 1 && digits[zeros] == '0') ++zeros;
  const int significant = count - zeros;
  // d.ddde+XX against all the digits, the whole form on a tie.
  if (significant + (significant > 1 ? 1 : 0) + 4 >= count) {
    for (int i = count - 1; i >= 0; --i) *at++ = digits[i];
  } else {
    *at++ = digits[count - 1];
    if (significant > 1) *at++ = '.';
    for (int i = count - 2; i >= zeros; --i) *at++ = digits[i];
    const int exponent = count - 1;
    *at++ = 'e';
    *at++ = '+';
    *at++ = static_cast<char>('0' + exponent / 10);
    *at++ = static_cast<char>('0' + exponent % 10);
  }
  out.append(text, static_cast<size_t>(at - text));
  return true;
}

void append_shortest_text(std::string& out, double value) {
  // Most numbers of a table are counts: those are written without the
  // general search for the shortest digits.
  if (append_whole_number(out, value)) return;
#if !defined(__cpp_lib_to_chars)
  out += shortest_text_by_printf(value);
#else
  char buf[32];  // the longest shortest form of a double has 24 characters
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<size_t>(result.ptr - buf));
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
