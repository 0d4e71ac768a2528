// The printf and strtod forms of number text must give exactly what
// std::to_chars and std::from_chars give: the web page's build uses them,
// and its tables are compared byte for byte with the native programs'.

#include "analysis/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using analysis::parse_decimal;
using analysis::parse_decimal_by_strtod;
using analysis::shortest_text;
using analysis::shortest_text_by_printf;

TEST(NumberText, PrintfFormMatchesToChars) {
  // Values where fixed and exponent forms trade places, powers of two
  // (whose rounding intervals are lopsided), the extremes, and what the
  // report writes.
  // The values are packed by hand, which clang-format would put one a line.
  // clang-format off
  std::vector<double> values = {0.0, -0.0, 1, -1, 0.1, 0.35, 1e-5, 1e-4, 123456, 1e15, 1e16, 1e21,
                                1e22, 1e23, 5e-324, 2.2250738585072014e-308,
                                std::numeric_limits<double>::max(), 88.57142857142858,
                                1.0 / 3, 2.0 / 3, 9007199254740993.0, 65.535, 1234567.0, 0.000123,
                                std::ldexp(1.0, 60), std::ldexp(1.0, -60)};
  // clang-format on
  std::mt19937_64 random(19);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
  }
  std::uniform_real_distribution<double> indices(0, 3000);
  for (int i = 0; i < 50000; ++i) values.push_back(std::round(indices(random) * 1000) / 1000);
  for (const double v : values) {
    ASSERT_EQ(shortest_text_by_printf(v), shortest_text(v)) << std::hexfloat << v;
    ASSERT_EQ(parse_decimal_by_strtod(shortest_text(v)), v) << shortest_text(v);
  }
}

TEST(NumberText, WholeNumbersAreWrittenAsTheGeneralFormWritesThem) {
  // Every count a table holds, the places where the exponent form becomes
  // the shorter one (1e+05, 1.2e+07), and whole numbers up to 2^53.
  std::vector<double> values = {-0.0, 0x1p53 - 1, -(0x1p53 - 1), 0x1p53, 0x1p53 + 2, 1e15, 1e16};
  for (int n = -2000; n <= 200000; ++n) values.push_back(n);
  for (double ten = 1; ten < 0x1p53; ten *= 10) {
    for (const double m : {1.0, 2.0, 12.0, 99.0, 101.0, 123.0, 1234.0, 12345.0}) {
      values.push_back(m * ten);
      values.push_back(-m * ten);
    }
  }
  std::mt19937_64 random(53);
  for (int i = 0; i < 200000; ++i) values.push_back(static_cast<double>(random() >> (11 + i % 40)));
  for (const double v : values) {
    std::string whole;
    const bool written = analysis::append_whole_number(whole, v);
    EXPECT_EQ(written, std::fabs(v) < 0x1p53) << std::hexfloat << v;
    if (!written) continue;
    ASSERT_EQ(whole, shortest_text_by_printf(v)) << std::hexfloat << v;
#if defined(__cpp_lib_to_chars)
    char buf[32];
    ASSERT_EQ(whole, std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr)) << std::hexfloat << v;
#endif
  }
  std::string none;
  for (const double v : {0.5, -1.25, 1e-300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(analysis::append_whole_number(none, v)) << v;
  }
  EXPECT_EQ(none, "");
}

TEST(NumberText, StrtodFormTakesWhatFromCharsTakes) {
  const char* cases[] = {"0",     "-0",  "12",  "-12.5", ".5",  "5.",    "1e3",    "1E-3",  "1.5e+3",
                         "00012", "",    "-",   ".",     "+1",  " 1",    "1 ",     "1e",    "1e+",
                         "0x10",  "inf", "nan", "1,5",   "--1", "1e999", "1e-999", "1.2.3", "12abc"};
  for (const char* text : cases) {
    EXPECT_EQ(parse_decimal_by_strtod(text), parse_decimal(text)) << '"' << text << '"';
  }
}

}  // namespace
