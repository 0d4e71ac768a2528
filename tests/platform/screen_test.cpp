// Whole screens of the platform as pictures: every primitive and the
// console over graphics on one screen, and a text-mode page, each checked
// against its reference in tests/golden.

#include <gtest/gtest.h>

#include "platform/text/cp866.h"
#include "tests/support/golden.h"
#include "tests/support/test_pc.h"

namespace {

using testing_support::TestPc;

// The shapes overlap, so the order of the calls is part of the picture: the disc at (523, 54), for
// one, is painted over the flattest lines of the fan.
TEST(Screen, PrimitivesAndConsoleOverGraphics) {
  TestPc t;
  t.start_graphics();
  t.pc.setbkcolor(1);
  t.pc.setcolor(15);
  t.pc.line(10, 10, 629, 10);
  t.pc.line(10, 10, 10, 469);
  // The slopes run from vertical at k = 0, ending at (40, 200), to almost flat at k = 15, ending
  // at (640, 65).
  for (int k = 0; k < 16; ++k) t.pc.line(40, 60, 40 + 40 * k, 200 - 9 * k);
  t.pc.setcolor(14);
  // Radii 0, 8, 16 up to 40; the first is the edge case of a circle without extent.
  for (int r = 0; r <= 40; r += 8) t.pc.circle(100, 330, r);
  t.pc.setfillstyle(1, 2);
  t.pc.bar(300, 420, 200, 300);  // corners given the other way round
  t.pc.setfillstyle(1, 4);
  t.pc.setcolor(4);
  t.pc.fillellipse(523, 54, 25, 25);
  t.pc.setfillstyle(1, 15);
  // Here the outline's colour differs from the fill, unlike the disc above, so the picture shows
  // both.
  t.pc.setcolor(2);
  t.pc.fillellipse(420, 360, 60, 30);
  t.pc.setcolor(2);
  t.pc.settextstyle(0, 0, 4);
  t.pc.outtextxy(20, t.pc.getmaxy() / 2, "Please press ENTER");
  t.pc.window(60, 2, 80, 2);
  t.pc.printf(platform::cp866("АМо: %5.1f %\n"), 31.0);
  t.pc.window(60, 3, 80, 3);
  t.pc.printf(platform::cp866("dх:  %5.3f сек"), 0.35);
  t.pc.window(1, 27, 80, 27);
  t.pc.printf(platform::cp866("     Введите имя файла - "));
  // The keys must be queued before gets() asks for them; the carriage return ends its line.
  t.type(platform::cp866("Ёлка 7") + "\r");
  t.pc.gets();
  testing_support::expect_golden(t.pc.display().frame(),
                                 "every drawing primitive, graphic text and the console over graphics");
}

TEST(Screen, TextModePage) {
  TestPc t;
  // The background is chosen first because clrscr() fills the page with the current one.
  t.pc.textbackground(1);
  t.pc.clrscr();
  t.pc.printf("\n\n");
  t.pc.printf(platform::cp866("                        ВАРИАЦИОННАЯ ПУЛЬСОМЕТРИЯ\n"));
  t.pc.printf(platform::cp866("   Адреса для связи: ╔═══╗ │ ░▒ № °\n"));
  // A new background affects only text written from here on; the page keeps its own.
  t.pc.textbackground(4);
  t.pc.gotoxy(5, 14);
  t.pc.cprintf(platform::cp866("Нажмите любую клавишу и  после установления pитма нажмите   ENTER  \n"));
  testing_support::expect_golden(t.pc.display().frame(),
                                 "a text-mode page: box-drawing letters, a background and a cprintf line");
}

}  // namespace
