// The console's teletype writing into the display state.

#include "platform/pc/console.h"

#include <algorithm>

#include "platform/pixels/draw.h"

namespace platform {

int Console::rows() const { return s.mode == Mode::graphics ? kGraphicsTextRows : kTextRows; }

void Console::scroll() {
  if (s.mode == Mode::graphics) {
    s.graphics.scroll_up(kCellHeight, 0);
  } else {
    // Rows 2 to 25 move up one place; copying forwards is sound here because the destination
    // starts before the source.
    std::copy(s.text.begin() + kTextColumns, s.text.end(), s.text.begin());
    std::fill(s.text.end() - kTextColumns, s.text.end(), TextCell{' ', static_cast<uint8_t>(attr)});
  }
}

void Console::line_feed() {
  ++row;
  if (row > rows()) {
    scroll();
    row = rows();
  }
}

void Console::paint(uint8_t ch, bool use_attr) {
  // The cursor members are references, so the clamp also corrects the caller's cursor. It keeps
  // the text index in range: row 25, column 80 gives 24 * 80 + 79 = 1999, the last cell.
  row = std::clamp(row, 1, rows());
  col = std::clamp(col, 1, kTextColumns);
  if (s.mode == Mode::graphics) {
    draw_glyph(s.graphics, font, ch, (col - 1) * kCellWidth, (row - 1) * kCellHeight, 1, kConsoleTextColour,
               0);
  } else {
    TextCell& cell = s.text[static_cast<size_t>((row - 1) * kTextColumns + (col - 1))];
    cell.ch = ch;
    if (use_attr) cell.attr = static_cast<uint8_t>(attr);
  }
}

void Console::put(uint8_t ch, bool use_attr) {
  paint(ch, use_attr);
  // The wrap comes at once, so a character in the last cell of the bottom row already scrolls the
  // screen.
  if (++col > kTextColumns) {
    col = 1;
    line_feed();
  }
}

void Console::write(uint8_t ch, bool use_attr) {
  switch (ch) {
    case '\n':
      col = 1;
      line_feed();
      break;
    case '\r': col = 1; break;
    case '\b':
      if (col > 1) --col;
      break;
    case '\a': break;
    case '\t':
      // At least one space is written: column 1 goes to 9, and 9 to 17. From 73 the wrap to column
      // 1 ends the loop.
      do put(' ', use_attr);
      while ((col - 1) % 8 != 0);
      break;
    default: put(ch, use_attr);
  }
}

}  // namespace platform
