// The graphics state of the PC: what initgraph sets up, the background
// colour as the frame shows it, the outline of filled ellipses, graphic
// text, and the keyboard, delay and port calls.

#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include "platform/pixels/draw.h"
#include "platform/pixels/png.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pc.h"

namespace {

using platform::Canvas;
using testing_support::TestPc;

// Returns a copy of the colour indices, without the palette. Later drawing does not change it, so
// a test must call this again to see new pixels.
Canvas screen(TestPc& t) {
  return t.pc.display().inspect([](const platform::Display::State& s) { return s.graphics; });
}

TEST(Graphics, InitgraphClearsTheScreenAndSetsTheDefaults) {
  TestPc t;
  // Leaves something on the screen first; otherwise an initgraph that did not clear would pass
  // too.
  t.pc.display().modify([](platform::Display::State& s) { s.graphics.fill(3); });
  t.pc.initgraph();
  EXPECT_EQ(screen(t), Canvas(640, 480));
  // The line shows the default drawing colour and the bar the default fill. Each covers a single
  // pixel of its own, so neither hides the other.
  t.pc.line(0, 0, 0, 0);
  t.pc.bar(1, 0, 1, 0);
  const Canvas c = screen(t);
  EXPECT_EQ(c.at(0, 0), 15);  // colour 15, solid fill 15
  EXPECT_EQ(c.at(1, 0), 15);
  EXPECT_EQ(t.pc.getmaxy(), 479);
  EXPECT_EQ(t.pc.getmaxcolor(), 15);
}

TEST(Graphics, BackgroundColourRemapsIndexZeroInTheFrame) {
  TestPc t;
  t.start_graphics();
  t.pc.setcolor(4);
  t.pc.line(0, 0, 9, 0);
  // Set after the line is drawn: the pixels keep their indices, and only entry 0 of the frame's
  // palette changes.
  t.pc.setbkcolor(1);
  platform::Image img = t.pc.display().frame();
  EXPECT_EQ(img.palette[0], platform::standard_palette()[1]);
  EXPECT_EQ(img.palette[4], platform::standard_palette()[4]);
  EXPECT_EQ(img.canvas.at(5, 0), 4);
  EXPECT_EQ(img.canvas.at(5, 1), 0);  // still index 0, shown blue
  // Clearing resets the pixels to index 0 but keeps the background colour that was chosen.
  t.pc.cleardevice();
  img = t.pc.display().frame();
  EXPECT_EQ(img.canvas, Canvas(640, 480));
  EXPECT_EQ(img.palette[0], platform::standard_palette()[1]);
}

TEST(Graphics, FillEllipseIsOutlinedInTheDrawingColour) {
  TestPc t;
  t.start_graphics();
  t.pc.setfillstyle(1, 4);
  t.pc.setcolor(2);
  t.pc.fillellipse(523, 54, 25, 25);
  const Canvas c = screen(t);
  EXPECT_EQ(c.at(523, 54), 4);
  // The outermost points lie exactly one radius from the centre: 523 - 25 = 498 and 54 + 25 = 79.
  // One pixel further out must be untouched.
  for (const auto& [x, y] : {std::pair{498, 54}, {548, 54}, {523, 29}, {523, 79}}) EXPECT_EQ(c.at(x, y), 2);
  for (const auto& [x, y] : {std::pair{497, 54}, {549, 54}, {523, 28}, {523, 80}}) EXPECT_EQ(c.at(x, y), 0);
  int outline = 0, fill = 0;
  for (uint8_t p : c.pixels()) outline += p == 2, fill += p == 4;
  EXPECT_GT(fill, 1800);  // about pi * 25^2 in all
  // A line one pixel wide around this circle is at most about 2 * pi * 25, or 157 pixels; one
  // twice as wide would come to about 300.
  EXPECT_LT(outline, 200);
}

TEST(Graphics, OuttextxySize4DrawsThe8x8FontIn32PixelCells) {
  TestPc t;
  t.start_graphics();
  t.pc.setcolor(2);
  t.pc.settextstyle(0, 0, 4);
  t.pc.outtextxy(20, 239, "Please press ENTER");
  const Canvas c = screen(t);
  Canvas expected(640, 480);
  const platform::Font& font = testing_support::test_fonts().graphic;
  const std::string text = "Please press ENTER";
  // Builds the expected screen straight from the font: each set pixel becomes a block of 4 by 4,
  // with both ends of the bar included. For the second letter, pixel (2, 3) covers x from 20 + 32
  // + 8 = 60 to 63 and y from 239 + 12 = 251 to 254.
  for (size_t k = 0; k < text.size(); ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (font.pixel(static_cast<uint8_t>(text[k]), x, y))
          platform::draw_bar(expected, 20 + 32 * static_cast<int>(k) + 4 * x, 239 + 4 * y,
                             23 + 32 * static_cast<int>(k) + 4 * x, 242 + 4 * y, 2);
  EXPECT_EQ(c, expected);
  // Only the set pixels are drawn: what was under the text stays.
  t.pc.setfillstyle(1, 1);
  t.pc.bar(0, 0, 639, 479);
  // A space has no set pixels. The point checked, (30, 250), lies inside its cell, which runs from
  // (20, 239) to (51, 270).
  t.pc.outtextxy(20, 239, " ");
  EXPECT_EQ(screen(t).at(30, 250), 1);
}

TEST(Graphics, ClosegraphReturnsToTheTextScreenAsItWas) {
  TestPc t;
  t.pc.printf("before");
  t.start_graphics();
  // Text printed over graphics must not reach the text screen: its first cell still has to hold
  // the 'b' of "before" and not an 'o'.
  t.pc.printf("over graphics");
  t.pc.closegraph();
  const auto s = t.pc.display().inspect([](const platform::Display::State& st) { return st; });
  EXPECT_EQ(s.mode, platform::Mode::text);
  EXPECT_EQ(s.text[0].ch, 'b');
  EXPECT_EQ(t.pc.display().frame().canvas.height(), 400);
  EXPECT_EQ(t.pc.cursor_column(), 1);
  EXPECT_EQ(t.pc.cursor_row(), 1);
}

TEST(Port, InportReadsTheStatusRegisterInTheLowByte) {
  // The script is given the number of the read, counted from 0, so the first read gives 0x40 and
  // the second 0x20. The high byte is always 0xFF.
  TestPc scripted(std::make_unique<platform::ScriptedSource>(
      [](uint64_t n) { return static_cast<uint8_t>(n % 2 ? 0x20 : 0x40); }));
  EXPECT_EQ(scripted.pc.inport(0x379), 0xFF40);
  EXPECT_EQ(scripted.pc.inport(0x379), 0xFF20);
  EXPECT_EQ(scripted.pc.inport(0x378), 0xFFFF);
  TestPc none;
  EXPECT_EQ(none.pc.inport(0x379), 0xFFFF);
  // Comes last because from here on inport throws instead of returning 0xFFFF, which lets a loop
  // that only polls the port end as well.
  none.keys.close_window();
  try {
    none.pc.inport(0x379);
    FAIL() << "read after the window closed";
  } catch (const platform::Closed& e) {
    EXPECT_EQ(e.reason(), platform::CloseReason::window_closed);
  }
}

TEST(Keyboard, GetchKbhitAndDelay) {
  TestPc t;
  EXPECT_FALSE(t.pc.kbhit());
  t.type("\x1b");
  EXPECT_TRUE(t.pc.kbhit());
  EXPECT_TRUE(t.pc.kbhit());  // kbhit leaves the key
  EXPECT_EQ(t.pc.getch(), 27);
  const int64_t before = t.clock.now_ns();
  t.pc.delay(100);
  // The test's clock moves by exactly the delay, so the nanoseconds can be compared for equality.
  EXPECT_EQ(t.clock.now_ns() - before, 100'000'000);
}

TEST(Keyboard, GetchSavesTheScreenFirst) {
  // Declared before the PC, and so removed after it.
  const testing_support::TempFolder folder("pc-test");
  const std::string path = folder / "screen.png";
  TestPc t(nullptr, path);
  t.start_graphics();
  t.pc.setbkcolor(2);
  t.pc.setcolor(14);
  t.pc.line(0, 0, 639, 0);
  // The key is queued beforehand, as getch would otherwise wait for ever: no other thread is there
  // to type it.
  t.type("\r");
  EXPECT_EQ(t.pc.getch(), 13);
  // The file must be complete by the time getch returns. It holds the plain indices, with the
  // background colour only in entry 0 of the palette.
  const platform::Image shot = platform::read_png(path);
  EXPECT_EQ(shot.canvas, screen(t));
  EXPECT_EQ(shot.palette[0], platform::standard_palette()[2]);
}

}  // namespace
