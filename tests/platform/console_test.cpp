// The text console over graphics and in text mode, driven through a whole
// in-process PC. Over graphics a cell is checked pixel by pixel against the
// 8x16 glyph in the console's colour on index 0.

#include <gtest/gtest.h>

#include <string>

#include "platform/pixels/draw.h"
#include "platform/text/cp866.h"
#include "tests/support/test_pc.h"

namespace {

using platform::Canvas;
using platform::TextCell;
using testing_support::TestPc;

// The canvas comes back as a copy taken inside inspect, so it shows the moment of the call. After
// more output a test must call this again, or it checks the old picture.
Canvas screen(TestPc& t) {
  return t.pc.display().inspect([](const platform::Display::State& s) { return s.graphics; });
}

// Also a copy: a caller that prints again has to fetch the cells anew, as the attribute test does
// after its scroll.
platform::TextScreen text_screen(TestPc& t) {
  return t.pc.display().inspect([](const platform::Display::State& s) { return s.text; });
}

// Whether cell (col, row), 1-based, shows `ch` as the console draws it.
testing::AssertionResult cell_shows(const Canvas& c, int col, int row, uint8_t ch) {
  const platform::Font& font = testing_support::test_fonts().cell;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int want = font.pixel(ch, x, y) ? platform::kConsoleTextColour : 0;
      // Cells count from 1 and pixels from 0, so cell (10, 3) starts at x = 9 * 8 = 72, y = 2 * 16
      // = 32.
      const int px = (col - 1) * 8 + x, py = (row - 1) * 16 + y;
      if (c.at(px, py) != want)
        return testing::AssertionFailure() << "cell " << col << "," << row << " pixel " << px << "," << py
                                           << " is " << int(c.at(px, py)) << ", not " << want;
    }
  }
  return testing::AssertionSuccess();
}

// The characters of a text-mode row, trailing spaces dropped.
std::string text_row(const platform::TextScreen& s, int row) {
  std::string line;
  for (int col = 1; col <= 80; ++col) line += static_cast<char>(s[(row - 1) * 80 + col - 1].ch);
  // For a row of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so a blank row comes
  // out as an empty string.
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

class GraphicsConsole : public testing::Test {
 protected:
  // Each test here starts with graphics already on. The TextConsole tests make their own TestPc
  // without this call and so stay in text mode.
  void SetUp() override { t.start_graphics(); }
  TestPc t;
};

TEST_F(GraphicsConsole, WindowPlacesTheCursorAndNewlineGoesToColumnOne) {
  t.pc.window(10, 3, 80, 3);
  // The newline leaves the window's left edge behind: B lands in column 1 of row 4, not in column
  // 10.
  t.pc.printf("A\nB");
  const Canvas c = screen(t);
  EXPECT_TRUE(cell_shows(c, 10, 3, 'A'));  // x 72..79, y 32..47
  EXPECT_TRUE(cell_shows(c, 1, 4, 'B'));   // x 0..7, y 48..63
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (!c.at(x, y)) continue;
      ASSERT_TRUE((x >= 72 && x <= 79 && y >= 32 && y <= 47) || (x <= 7 && y >= 48 && y <= 63))
          << x << "," << y;
    }
  }
  EXPECT_EQ(t.pc.cursor_column(), 2);
  EXPECT_EQ(t.pc.cursor_row(), 4);
  // C and D go to columns 2 and 3 of row 4, then the carriage return stays on that row and E
  // replaces the B in column 1.
  t.pc.printf("CD\rE");
  EXPECT_TRUE(cell_shows(screen(t), 1, 4, 'E'));
  EXPECT_TRUE(cell_shows(screen(t), 3, 4, 'D'));
}

TEST_F(GraphicsConsole, TextIsNotClippedByTheWindowAndWrapsPastColumn80) {
  t.pc.window(75, 2, 78, 2);
  // The window ends at column 78, but the digits run on to column 80: 0 to 5 fill columns 75 to
  // 80, and 6 to 9 continue in columns 1 to 4 of row 3.
  t.pc.printf("%s", "0123456789");
  const Canvas c = screen(t);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(cell_shows(c, 75 + k, 2, static_cast<uint8_t>('0' + k)));
  for (int k = 6; k < 10; ++k) EXPECT_TRUE(cell_shows(c, k - 5, 3, static_cast<uint8_t>('0' + k)));
}

TEST_F(GraphicsConsole, EachCellIsPaintedWholeInIndexZero) {
  // The whole screen is set to index 1 first, so that a background pixel left unpainted in a cell
  // would show as 1 where cell_shows wants 0.
  t.pc.setfillstyle(1, 1);
  t.pc.bar(0, 0, 639, 479);
  t.pc.gotoxy(5, 27);  // rows past 25 exist over graphics
  t.pc.printf(platform::cp866("Ж "));
  const Canvas c = screen(t);
  EXPECT_TRUE(cell_shows(c, 5, 27, 0x86));
  EXPECT_TRUE(cell_shows(c, 6, 27, ' '));
  // The two cells cover x 32..47 and y 416..431. The three points checked lie just left of them,
  // just right and just above.
  EXPECT_EQ(c.at(31, 27 * 16 - 1), 1);  // the cells' neighbours are untouched
  EXPECT_EQ(c.at(48, 26 * 16), 1);
  EXPECT_EQ(c.at(40, 26 * 16 - 1), 1);
}

TEST_F(GraphicsConsole, PastTheLastRowTheCanvasScrollsUpOneCell) {
  t.pc.setfillstyle(1, 4);
  // The bar marks y 16..31, so a scroll of one 16-pixel cell must bring it to y 0..15 and leave y
  // = 16 empty.
  t.pc.bar(0, 16, 639, 31);  // text row 2
  t.pc.gotoxy(1, 30);
  t.pc.printf("X\nY");
  const Canvas c = screen(t);
  EXPECT_TRUE(cell_shows(c, 1, 29, 'X'));
  EXPECT_TRUE(cell_shows(c, 1, 30, 'Y'));
  EXPECT_EQ(c.at(100, 0), 4);
  EXPECT_EQ(c.at(100, 15), 4);
  EXPECT_EQ(c.at(100, 16), 0);
  // Y itself takes x 0..7 of the new bottom row; from x = 8 on, the row that scrolled in must be
  // index 0.
  for (int x = 8; x < 640; ++x) ASSERT_EQ(c.at(x, 479), 0) << x;
  EXPECT_EQ(t.pc.cursor_row(), 30);
}

TEST_F(GraphicsConsole, EachCallTakesTheDisplayOnce) {
  const uint64_t before = t.pc.display().version();
  // 200 characters wrap over at least three rows, yet the version may rise by only one: the text
  // is drawn under a single hold of the display, not one per character or row.
  t.pc.printf("%s", std::string(200, 'x'));
  EXPECT_EQ(t.pc.display().version(), before + 1);
}

TEST_F(GraphicsConsole, EveryWrittenByteReachesTheMirror) {
  t.pc.printf("%3d|", 7);
  t.pc.cprintf(platform::cp866("АМо"));
  EXPECT_EQ(t.console, "  7|" + platform::cp866("АМо"));
}

TEST_F(GraphicsConsole, GetsEchoesAndBackspaceTakesBackTheLastCharacter) {
  t.pc.window(20, 26, 80, 26);
  // The keys are queued before gets runs, so it finds the whole line waiting and the test needs no
  // second thread.
  t.type("ab\bc\r");
  EXPECT_EQ(t.pc.gets(), "ac");
  // Backspace is echoed as three bytes: step back, overwrite with a space, step back again. So c
  // lands in column 21, where b had been. ENTER is echoed as a carriage return and a line feed.
  EXPECT_EQ(t.console, "ab\b \bc\r\n");
  const Canvas c = screen(t);
  EXPECT_TRUE(cell_shows(c, 20, 26, 'a'));
  EXPECT_TRUE(cell_shows(c, 21, 26, 'c'));
  EXPECT_TRUE(cell_shows(c, 22, 26, ' '));
  EXPECT_EQ(t.pc.cursor_column(), 1);
  EXPECT_EQ(t.pc.cursor_row(), 27);
}

TEST_F(GraphicsConsole, GetsTakesAtMost31CharactersAndNoControls) {
  t.keys.push(8);  // nothing to take back: no echo
  // An extended key carries a scan code, not a character. Were 0x48 taken as a character, an H
  // would appear in the line and its echo.
  t.keys.push_extended(0x48);
  t.keys.push(27);
  t.type(std::string(40, 'x') + platform::cp866("ж") + "\r");
  const std::string line = t.pc.gets();
  EXPECT_EQ(line, std::string(31, 'x'));
  EXPECT_EQ(t.console, std::string(31, 'x') + "\r\n");
  // The refused characters are gone with the line; the next one starts afresh.
  t.console.clear();
  t.type(platform::cp866("Жук") + "\r");
  EXPECT_EQ(t.pc.gets(), platform::cp866("Жук"));
  EXPECT_EQ(t.console, platform::cp866("Жук") + "\r\n");
}

TEST_F(GraphicsConsole, BackspaceStepsBackOverAWrappedEcho) {
  t.pc.gotoxy(80, 5);
  // a fills column 80 of row 5 and b wraps to column 1 of row 6. The second backspace has to cross
  // back over the row's edge, or the a would stay on screen although it has left the line.
  t.type("ab\b\b\r");
  EXPECT_EQ(t.pc.gets(), "");
  const Canvas c = screen(t);
  EXPECT_TRUE(cell_shows(c, 80, 5, ' '));
  EXPECT_TRUE(cell_shows(c, 1, 6, ' '));
  EXPECT_EQ(t.pc.cursor_row(), 6);  // ENTER from (80, 5) went to the next row
}

TEST_F(GraphicsConsole, GetsEndsWithTheInput) {
  t.type("abc");
  t.keys.end_input();
  // Without ENTER the line is never returned: the three characters have been echoed, but the end
  // of input throws instead of handing over a partial line.
  EXPECT_THROW(t.pc.gets(), platform::Closed);
  EXPECT_EQ(t.console, "abc");
}

TEST(TextConsole, Page1Of26LineFeedsScrollsByTwo) {
  TestPc t;
  t.pc.textbackground(1);
  t.pc.clrscr();
  for (int line = 1; line <= 26; ++line) t.pc.printf("line %d\n", line);
  const auto s = text_screen(t);
  EXPECT_EQ(text_row(s, 1), "line 3");
  EXPECT_EQ(text_row(s, 24), "line 26");
  EXPECT_EQ(text_row(s, 25), "");
  // The attribute holds the background in its high digit and the text colour in its low one: blue
  // 1 behind grey 7 is 0x17. The rows that scrolled in must carry it too.
  for (const TextCell& cell : s) ASSERT_EQ(cell.attr, 0x17);
  EXPECT_EQ(t.pc.cursor_row(), 25);
  EXPECT_EQ(t.pc.cursor_column(), 1);
}

TEST(TextConsole, Page2Of18LinesDoesNotScroll) {
  TestPc t;
  t.pc.clrscr();
  // The last newline leaves the cursor on row 19, well short of the 25 rows where scrolling
  // begins.
  for (int line = 1; line <= 18; ++line) t.pc.printf("row %d\n", line);
  const auto s = text_screen(t);
  EXPECT_EQ(text_row(s, 1), "row 1");
  EXPECT_EQ(text_row(s, 18), "row 18");
}

TEST(TextConsole, CprintfTakesTheAttributePrintfKeepsTheCells) {
  TestPc t;
  t.pc.textbackground(1);
  t.pc.clrscr();
  // Changing the background alters no cell by itself. The cells keep 0x17 from clrscr, while the
  // current attribute becomes 0x27, which lets the next two writes be told apart.
  t.pc.textbackground(2);
  t.pc.gotoxy(5, 14);
  t.pc.cprintf("A");
  t.pc.printf("B");
  auto s = text_screen(t);
  // Row 14, column 5 is index 13 * 80 + 4 in the row-by-row cell array.
  const TextCell a = s[13 * 80 + 4], b = s[13 * 80 + 5];
  EXPECT_EQ(a, (TextCell{'A', 0x27}));
  EXPECT_EQ(b, (TextCell{'B', 0x17}));
  // A scroll brings in a row in the current attribute.
  t.pc.gotoxy(1, 25);
  t.pc.printf("\n");
  s = text_screen(t);
  EXPECT_EQ(s[24 * 80], (TextCell{' ', 0x27}));
  // The A was in row 14 and has moved to row 13 with its attribute.
  EXPECT_EQ(s[12 * 80 + 4], (TextCell{'A', 0x27}));
}

TEST(TextConsole, GotoxyOffTheScreenIsIgnored) {
  TestPc t;
  t.pc.gotoxy(5, 14);
  // A position off the screen is dropped whole, not clamped to the nearest edge, so the cursor
  // stays at (5, 14) through all three calls.
  t.pc.gotoxy(81, 1);
  t.pc.gotoxy(1, 26);  // 25 rows in text mode
  t.pc.gotoxy(0, 0);
  EXPECT_EQ(t.pc.cursor_column(), 5);
  EXPECT_EQ(t.pc.cursor_row(), 14);
}

TEST(TextConsole, FrameDrawsTheCellsInTheirColours) {
  TestPc t;
  t.pc.textbackground(1);
  t.pc.clrscr();
  t.pc.cprintf("W");
  const platform::Image img = t.pc.display().frame();
  // 80 columns of 8 pixels and 25 rows of 16 give 640 by 400, less high than the graphics screen.
  ASSERT_EQ(img.canvas.width(), 640);
  ASSERT_EQ(img.canvas.height(), 400);
  EXPECT_EQ(img.palette, platform::standard_palette());
  const platform::Font& font = testing_support::test_fonts().cell;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(img.canvas.at(x, y), x < 8 && font.pixel('W', x, y) ? 7 : 1) << x << "," << y;
  EXPECT_EQ(img.canvas.at(639, 399), 1);
}

}  // namespace
