// The layout rules of the opening pages, which a laboratory may re-word:
// the line counts, the widths on an 80-column screen, the justified
// paragraphs, the contact row, and the exact texts that must not change.
// Widths are counted in CP866 bytes, that is, in screen cells.

#include "recorder/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "tests/support/test_pc.h"

namespace {

std::string cells(std::string_view utf8) { return platform::cp866(utf8); }

// The rows that a run of pieces makes on the screen.
std::vector<std::string> rows_of(std::span<const std::string_view> pieces) {
  std::string all;
  for (auto piece : pieces) all += cells(piece);
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t lf; (lf = all.find('\n', start)) != std::string::npos; start = lf + 1) {
    rows.push_back(all.substr(start, lf - start));
  }
  EXPECT_EQ(start, all.size()) << "text after the last line feed";
  return rows;
}

// One row of the text screen, as CP866 bytes with the trailing blanks cut.
std::string screen_row(const platform::Pc& pc, int row) {
  return pc.display().inspect([row](const platform::Display::State& s) {
    std::string text;
    for (int col = 1; col <= platform::kTextColumns; ++col) {
      text += static_cast<char>(s.text[(row - 1) * platform::kTextColumns + (col - 1)].ch);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  });
}

TEST(Pages, PageOneHasItsLinesAndExactHeadings) {
  const auto page = recorder::page1();
  ASSERT_EQ(page.size(), 26u);
  for (size_t i = 0; i < page.size(); ++i) {
    const std::string line = cells(page[i]);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n') << "line " << i + 1;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "line " << i + 1;
    EXPECT_LT(line.size() - 1, 80u) << "line " << i + 1;
  }
  EXPECT_EQ(page[20], std::string(40, ' ') + "Курс:\n");
  EXPECT_EQ(page[22], std::string(39, ' ') + "Раздел:\n");
  for (int empty : {1, 2, 5, 10, 12, 15, 18, 20, 25}) EXPECT_EQ(page[empty - 1], "\n") << empty;
  // Lines given by their role are indented like the headings.
  for (int role : {3, 4, 6, 7, 8, 9, 11, 13, 14, 16, 17, 19, 22, 24, 26}) {
    EXPECT_EQ(page[role - 1].substr(0, 4), "    ") << "line " << role;
  }
  EXPECT_EQ(cells(page[16]).find_first_not_of(' '), cells(page[16]).find('('));
}

TEST(Pages, PageTwoRowsAndParagraphs) {
  const std::vector<std::string> rows = rows_of(recorder::page2());
  ASSERT_EQ(rows.size(), 18u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_LT(rows[i].size(), 80u) << "row " << i + 1;
  for (int empty : {1, 2, 13, 14}) EXPECT_EQ(rows[empty - 1], "") << "row " << empty;

  struct Paragraph {
    int first, last;
  };
  for (const Paragraph p : {Paragraph{3, 6}, Paragraph{7, 9}, Paragraph{10, 12}}) {
    for (int r = p.first; r <= p.last; ++r) {
      const std::string& row = rows[r - 1];
      SCOPED_TRACE("row " + std::to_string(r));
      ASSERT_FALSE(row.empty());
      EXPECT_NE(row.back(), ' ');
      if (r == p.first) {
        EXPECT_EQ(row.find_first_not_of(' '), 3u) << "a paragraph starts with three spaces";
      } else {
        EXPECT_NE(row.front(), ' ');
      }
      if (r < p.last) {
        EXPECT_TRUE(row.size() == 77 || row.size() == 78) << row.size();
      } else {
        EXPECT_LT(row.size(), 77u) << "the last row of a paragraph is short";
      }
    }
  }
}

TEST(Pages, ContactsContinueTheLabelRow) {
  const auto page = recorder::page2();
  ASSERT_EQ(page.size(), 19u);
  EXPECT_EQ(page[14], "Адреса для связи:");
  const std::vector<std::string> rows = rows_of(page);
  EXPECT_EQ(rows[14].rfind(cells("Адреса для связи:"), 0), 0u);
  EXPECT_NE(rows[14].find('@'), std::string::npos) << "the first address is on the label's row";
  EXPECT_NE(rows[15].find('@'), std::string::npos);
  for (int phone : {17, 18}) {
    EXPECT_NE(rows[phone - 1].find('('), std::string::npos) << "row " << phone << " has an area code";
  }
}

// Page 1 has 26 line feeds on 25 rows: it scrolls up by two, so line 3
// stands on row 1, line 26 on row 24, and row 25 is empty. Page 2 fits.
TEST(Pages, PageOneScrollsByTwoRowsAndPageTwoFits) {
  testing_support::TestPc t;
  t.pc.textbackground(platform::kBlue);
  t.pc.clrscr();
  recorder::print_page(t.pc, recorder::page1());
  const auto page1 = recorder::page1();
  for (int row = 1; row <= 24; ++row) {
    std::string line = cells(page1[row + 1]);
    line.pop_back();
    EXPECT_EQ(screen_row(t.pc, row), line) << "row " << row;
  }
  EXPECT_EQ(screen_row(t.pc, 25), "");

  t.pc.clrscr();
  recorder::print_page(t.pc, recorder::page2());
  const std::vector<std::string> rows = rows_of(recorder::page2());
  for (int row = 1; row <= 18; ++row) EXPECT_EQ(screen_row(t.pc, row), rows[row - 1]) << "row " << row;
}

TEST(Pages, PromptWithTheLatinP) {
  const std::string prompt = cells(recorder::kPrompt);
  ASSERT_EQ(prompt.size(), 68u);  // columns 5 to 71 and the line feed
  EXPECT_EQ(prompt[49 - 5], 'p');
  EXPECT_EQ(prompt.back(), '\n');
  EXPECT_EQ(prompt.substr(0, 25), cells("Нажмите любую клавишу и  "));
  EXPECT_EQ(prompt.substr(57, 10), "   ENTER  ");
}

}  // namespace
