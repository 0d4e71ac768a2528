// The printf subset: the conversions the programs use must give the C
// library's digits, and a per-cent sign that begins no conversion is text.

#include "platform/text/format.h"

#include <gtest/gtest.h>

#include "platform/text/cp866.h"

namespace {

using platform::format;
using platform::formatf;

TEST(Format, ConversionsTheProgramsUse) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // Each row's calls run while the array is built, before the loop compares anything. Some results
  // follow from the argument's width: %hd keeps the low 16 bits, so 70000 - 65536 gives 4464, and
  // %u reads -1 as 2^32 - 1. In %05d the sign counts towards the field, so -7 becomes -0007.
  const Case cases[] = {
      {formatf("%5.1f", 45.0), " 45.0"},
      {formatf("%5.1f", 45.25), " 45.2"},        // the C library rounds to even here
      {formatf("%5.1f", 123456.0), "123456.0"},  // wider than the field: in full
      {formatf("%3d", 109), "109"},
      {formatf("%3d", 0), "  0"},
      {formatf("%3d", -5), " -5"},
      {formatf("%3d", 12345), "12345"},
      {formatf("%5.3f", 0.8), "0.800"},
      {formatf("%5.3f", 1.23456), "1.235"},
      {formatf("%d", -32768), "-32768"},
      {formatf("%s", "Vexa"), "Vexa"},
      {formatf("%s%s%s", "a", std::string("b"), "c"), "abc"},
      {formatf("%-5d|", 42), "42   |"},
      {formatf("%+d % d %05d", 3, 4, -7), "+3  4 -0007"},
      {formatf("%x %X %o %#x", 255, 255, 8, 255), "ff FF 10 0xff"},
      {formatf("%u", -1), "4294967295"},
      {formatf("%hd", 70000), "4464"},
      {formatf("%ld %lld", 1L, 1LL << 40), "1 1099511627776"},
      {formatf("%c%c", 'o', 'k'), "ok"},
      {formatf("%e", 1234.5), "1.234500e+03"},
      {formatf("%g %G", 0.0001, 1e-10), "0.0001 1E-10"},
      {formatf("%.2s", "abc"), "ab"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.got, k.expected);
}

TEST(Format, PercentThatBeginsNoConversionIsWrittenAsItself) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // Text that only looks like a conversion must not use up an argument: in "%z %d" the 5 is still
  // there for %d. In "%-%d" the second per-cent sign ends the failed attempt and begins a
  // conversion of its own.
  const Case cases[] = {
      {formatf(" 100%\n"), " 100%\n"},
      {formatf(platform::cp866("АМо: %5.1f %\n"), 45.0), platform::cp866("АМо:  45.0 %\n")},
      {formatf("50%"), "50%"},
      {formatf("%%"), "%"},
      {formatf("100%%\n"), "100%\n"},
      {formatf("%z %d", 5), "%z 5"},
      {formatf("%5"), "%5"},
      {formatf("%-%d", 3), "%-3"},
      {formatf("%5.1q"), "%5.1q"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.got, k.expected);
}

TEST(Format, MissingOrMismatchedArgumentsAreWrittenAsText) {
  EXPECT_EQ(formatf("%d and %d", 1), "1 and %d");
  // An int is not converted to double for %f; the whole specification stays as text, field and
  // precision included.
  EXPECT_EQ(formatf("%5.1f", 45), "%5.1f");
  EXPECT_EQ(formatf("%d", "text"), "%d");
  // The mismatched argument is used up, so the next conversion keeps its own.
  EXPECT_EQ(formatf("%s=%d", 1, 2), "%s=2");
  // The cast gives the null its string type, so this is a matching argument with a null value, not
  // a mismatch.
  EXPECT_EQ(formatf("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(Format, AbsurdFieldsAreTextNotMemory) {
  EXPECT_EQ(formatf("%99999999d", 1), "%99999999d");
  EXPECT_EQ(formatf("%.99999999f", 1.0), "%.99999999f");
  // A large but reasonable width is still honoured, 299 spaces and the digit, so the limit must
  // not drop below 300.
  EXPECT_EQ(formatf("%300d", 1).size(), 300u);
}

TEST(Format, Cp866BytesPassThroughUntouched) {
  const std::string text = platform::cp866("ВАРИАЦИОННАЯ ПУЛЬСОМЕТРИЯ");
  EXPECT_EQ(formatf(text), text);
  EXPECT_EQ(formatf("%s!", text), text + "!");
  // 0xE5 arrives as the int 229, beyond a signed char, and must come out as that one byte.
  EXPECT_EQ(formatf("%c", 0xE5), "\xE5");
  // The explicit length 3 keeps the zero byte inside the format; without it the view would end
  // after "a".
  EXPECT_EQ(format(std::string_view("a\0b", 3), {}), std::string("a\0b", 3));
}

}  // namespace
