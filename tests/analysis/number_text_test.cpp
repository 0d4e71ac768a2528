// The printf and strtod forms of number text must give exactly what
// std::to_chars and std::from_chars give: the web page's build uses them,
// and its tables are compared byte for byte with the native programs'.

#include "analysis/number_text.h"

#include <gtest/gtest.h>

#include <bit>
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

TEST(NumberText, StrtodFormTakesWhatFromCharsTakes) {
  const char* cases[] = {"0",     "-0",  "12",  "-12.5", ".5",  "5.",    "1e3",    "1E-3",  "1.5e+3",
                         "00012", "",    "-",   ".",     "+1",  " 1",    "1 ",     "1e",    "1e+",
                         "0x10",  "inf", "nan", "1,5",   "--1", "1e999", "1e-999", "1.2.3", "12abc"};
  for (const char* text : cases) {
    EXPECT_EQ(parse_decimal_by_strtod(text), parse_decimal(text)) << '"' << text << '"';
  }
}

}  // namespace
