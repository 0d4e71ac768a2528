// Lines on standard error: what a terminal would take for a command or
// could not show is written as an escape, and everything else as it is.

#include "platform/text/message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, EscapesWhatATerminalWouldNotShowAsItself) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain/path/Vexa1.dat", "plain/path/Vexa1.dat"},
      {"c:\\vexa\\группа\\Vexa1.dat", "c:\\vexa\\группа\\Vexa1.dat"},  // Cyrillic stays
      {"two\nlines\r\tand tab", "two\\nlines\\r\\tand tab"},
      {"bell\a esc\x1b[2J del\x7f", "bell\\x07 esc\\x1B[2J del\\x7F"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"cp1251 \xcf\xf0\xe8", "cp1251 \\xCF\\xF0\\xE8"},  // not UTF-8
      {"cut \xd0", "cut \\xD0"},                          // a character cut short
      {"over-long \xc0\xaf", "over-long \\xC0\\xAF"},
      {"C1 \xc2\x9b", "C1 \\xC2\\x9B"},  // a terminal's CSI in UTF-8
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::printable(c.text), c.shown) << c.shown;
}

}  // namespace
