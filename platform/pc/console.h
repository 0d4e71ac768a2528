#pragma once
// The console keeps one cursor in text cells. Over graphics it draws every
// character as a whole 8x16 cell (glyph in the console's colour, the rest
// index 0) into the canvas, 80 columns by 30 rows; in text mode it writes
// the 80x25 character cells. In both modes "\n" starts the next row at
// column 1, writing past column 80 wraps, and the screen scrolls up past
// the last row, as the BIOS teletype output did.

#include <cstdint>

#include "platform/pc/display.h"
#include "platform/pixels/font.h"

namespace platform {

// The colour of console text written over graphics (printf, gets echo):
// light grey.
inline constexpr int kConsoleTextColour = 7;

// The console's view of the display state for the length of one call: the
// Pc holds the display's lock and the cursor, the console writes.
struct Console {
  Display::State& s;
  const Font& font;
  int& col;
  int& row;
  int attr;  // the attribute for new cells and scrolled-in rows (text mode)

  // The rows of text on the screen in its present mode.
  int rows() const;
  // Moves the whole screen up by one row of text.
  void scroll();
  // The cursor to the next row, scrolling past the last.
  void line_feed();
  // Writes one character cell at the cursor, without moving it.
  void paint(uint8_t ch, bool use_attr);
  // Writes one character at the cursor and moves it on, wrapping.
  void put(uint8_t ch, bool use_attr);
  // Writes one byte as the teletype output did: controls move the cursor.
  void write(uint8_t ch, bool use_attr);
};

}  // namespace platform
