// The index panel: the lines that show the indices of the worked cases, the
// code page of their letters, and what writing the panel puts on the console.

#include "drawing/panel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/cp866.h"
#include "tests/support/index_cases.h"
#include "tests/support/test_pc.h"

namespace {

using analysis::Indices;
using testing_support::index_cases;
using testing_support::IndexCase;
using testing_support::indices_of;
using testing_support::series_of_runs;

TEST(Panel, LinesOfTheWorkedCases) {
  for (const IndexCase& c : index_cases()) {
    SCOPED_TRACE(c.what);
    const Indices x = indices_of(series_of_runs(c.runs));
    const auto lines = drawing::panel_lines(x);
    ASSERT_EQ(lines.size(), 8u);
    const int rows[] = {3, 4, 5, 6, 7, 8, 9, 11};
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].first, rows[i]);
      EXPECT_EQ(platform::utf8(lines[i].second), c.panel[i]) << "row " << rows[i];
      EXPECT_EQ(lines[i].second, platform::cp866(c.panel[i])) << "row " << rows[i];
    }
  }
}

TEST(Panel, LabelLettersAreTheRightCodePageBytes) {
  const auto lines = drawing::panel_lines(indices_of(series_of_runs({{100, 820}})));
  // Latin d, then Cyrillic small ha (0xE5 in code page 866).
  EXPECT_EQ(lines[2].second.substr(0, 2), std::string("d\xE5"));
  // Cyrillic capital A, capital Em, small o.
  EXPECT_EQ(lines[0].second.substr(0, 3), std::string("\x80\x8C\xAE"));
}

TEST(Panel, WritePanelWritesThePanelLines) {
  for (const IndexCase& c : index_cases()) {
    SCOPED_TRACE(c.what);
    const Indices x = indices_of(series_of_runs(c.runs));
    testing_support::TestPc t;
    t.start_graphics();
    t.console.clear();
    std::string all;
    for (const auto& [row, text] : drawing::panel_lines(x)) all += text;
    drawing::write_panel(t.pc, x);
    EXPECT_EQ(t.console, all);
  }
}

}  // namespace
