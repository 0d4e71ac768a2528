// The PC's services on top of the display state. Drawing calls and console
// writes each take the display lock once for the whole call, so that a
// presenter never sees half a line of text and the lock is not taken per
// pixel. The console's writing itself is in console.cpp.

#include "platform/pc/pc.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc/console.h"
#include "platform/pc/pipe_signal.h"
#include "platform/pixels/draw.h"
#include "platform/pixels/png.h"
#include "platform/text/message.h"

namespace platform {

namespace {

constexpr int kEmptyFill = 0;  // the fill pattern that paints the background

}  // namespace

Pc::Pc(const Fonts& fonts, KeyQueue& keys, Clock& clock, StatusSource& port, PcHooks hooks)
    : fonts_(fonts),
      keys_(keys),
      clock_(clock),
      port_(port),
      hooks_(std::move(hooks)),
      display_(fonts.cell) {}

Pc::Pc(const Fonts& fonts, KeyQueue& keys, Clock& clock, PcHooks hooks)
    : Pc(fonts, keys, clock, idle_, std::move(hooks)) {}

// ---------------------------------------------------------------- graphics

// There are no driver files to find and one adapter and mode only (VGA,
// 640x480 in 16 colours), so unlike the old call this one takes neither a
// folder of drivers nor the driver and mode to report back.
void Pc::initgraph() {
  colour_ = 15;
  fill_pattern_ = 1;
  fill_colour_ = 15;
  text_font_ = 0;
  text_direction_ = 0;
  text_size_ = 1;
  cursor_col_ = 1;
  cursor_row_ = 1;
  display_.modify([](Display::State& s) {
    s.mode = Mode::graphics;
    s.graphics.fill(0);
    s.background = 0;
  });
}

void Pc::closegraph() {
  cursor_col_ = 1;
  cursor_row_ = 1;
  display_.modify([](Display::State& s) { s.mode = Mode::text; });
}

void Pc::cleardevice() {
  display_.modify([](Display::State& s) { s.graphics.fill(0); });
}

void Pc::setbkcolor(int colour) {
  display_.modify([colour](Display::State& s) { s.background = colour & 0x0F; });
}

void Pc::setcolor(int colour) { colour_ = colour & 0x0F; }

void Pc::line(int x1, int y1, int x2, int y2) {
  const auto c = static_cast<uint8_t>(colour_);
  display_.modify([&](Display::State& s) { draw_line(s.graphics, x1, y1, x2, y2, c); });
}

void Pc::circle(int x, int y, int radius) {
  const auto c = static_cast<uint8_t>(colour_);
  display_.modify([&](Display::State& s) { draw_circle(s.graphics, x, y, radius, c); });
}

void Pc::setfillstyle(int pattern, int colour) {
  fill_pattern_ = pattern;
  fill_colour_ = colour & 0x0F;
}

void Pc::bar(int x1, int y1, int x2, int y2) {
  // Every pattern but the empty one fills solid: the programs use only the
  // solid fill, and a hatch would be guesswork.
  const auto c = static_cast<uint8_t>(fill_pattern_ == kEmptyFill ? 0 : fill_colour_);
  display_.modify([&](Display::State& s) { draw_bar(s.graphics, x1, y1, x2, y2, c); });
}

void Pc::fillellipse(int x, int y, int rx, int ry) {
  const auto fill = static_cast<uint8_t>(fill_pattern_ == kEmptyFill ? 0 : fill_colour_);
  const auto outline = static_cast<uint8_t>(colour_);
  display_.modify([&](Display::State& s) { draw_fill_ellipse(s.graphics, x, y, rx, ry, fill, outline); });
}

void Pc::settextstyle(int font, int direction, int size) {
  text_font_ = font;
  text_direction_ = direction;
  text_size_ = std::clamp(size, 1, 10);
}

void Pc::outtextxy(int x, int y, std::string_view text) {
  // Only the 8x8 bitmap font exists, written left to right; other fonts and
  // the vertical direction are drawn the same way.
  const Font& font = fonts_.graphic;
  const auto c = static_cast<uint8_t>(colour_);
  const int size = text_size_;
  display_.modify([&](Display::State& s) { draw_text(s.graphics, font, text, x, y, size, c); });
}

// ----------------------------------------------------------------- console

void Pc::textbackground(int colour) { text_attr_ = (text_attr_ & 0x0F) | ((colour & 0x07) << 4); }

void Pc::clrscr() {
  const auto attr = static_cast<uint8_t>(text_attr_);
  display_.modify([attr](Display::State& s) {
    if (s.mode == Mode::graphics) {
      s.graphics.fill(0);
    } else {
      s.text.fill(TextCell{' ', attr});
    }
  });
  cursor_col_ = 1;
  cursor_row_ = 1;
}

void Pc::gotoxy(int column, int row) {
  // A cell off the screen is ignored, as the old console did, rather than
  // sending later text somewhere unseen.
  const int rows = display_.inspect(
      [](const Display::State& s) { return s.mode == Mode::graphics ? kGraphicsTextRows : kTextRows; });
  if (column < 1 || column > kTextColumns || row < 1 || row > rows) return;
  cursor_col_ = column;
  cursor_row_ = row;
}

void Pc::window(int left, int top, int right, int bottom) {
  // The window only places the cursor: nothing written is clipped by it.
  (void)right;
  (void)bottom;
  gotoxy(left, top);
}

void Pc::write_console(std::string_view bytes, bool use_text_attr) {
  const Font& font = fonts_.cell;
  display_.modify([&](Display::State& s) {
    Console console{s, font, cursor_col_, cursor_row_, text_attr_};
    for (unsigned char ch : bytes) console.write(ch, use_text_attr);
  });
  if (hooks_.console_mirror) hooks_.console_mirror(bytes);
}

std::string Pc::gets() {
  std::string line;
  for (;;) {
    const int key = keys_.getch();
    if (key == 0) {
      keys_.getch();  // the scan code of a key without a character
      continue;
    }
    if (key == kEnter) {
      write_console("\r\n", false);
      return line;
    }
    // A host terminal sends DEL (127) for its Backspace key.
    if (key == kBackspace || key == 127) {
      if (line.empty()) continue;
      line.pop_back();
      const Font& font = fonts_.cell;
      display_.modify([&](Display::State& s) {
        Console console{s, font, cursor_col_, cursor_row_, text_attr_};
        // The echo may have wrapped: step back over the row boundary too.
        if (cursor_col_ > 1) {
          --cursor_col_;
        } else if (cursor_row_ > 1) {
          --cursor_row_;
          cursor_col_ = kTextColumns;
        }
        console.paint(' ', false);
      });
      if (hooks_.console_mirror) hooks_.console_mirror("\b \b");
      continue;
    }
    if (key < 32) continue;  // ESC, Tab and the other controls are not text
    if (line.size() >= static_cast<size_t>(kMaxLineLength)) continue;
    line += static_cast<char>(key);
    write_console(line.substr(line.size() - 1), false);
  }
}

// ------------------------------------------------------ keyboard and port

int Pc::getch() {
  save_screenshot();
  return keys_.getch();
}

bool Pc::kbhit() { return keys_.kbhit(); }

void Pc::delay(int ms) { clock_.delay_ms(std::max(ms, 0), keys_); }

void Pc::write_stdout(const std::string& utf8) {
  if (hooks_.standard_output) {
    hooks_.standard_output(utf8);
    return;
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

bool Pc::write_stdout_now(const std::string& utf8) {
  if (hooks_.flush_standard_output) hooks_.flush_standard_output();
  if (std::fflush(stdout) != 0) {
    std::clearerr(stdout);
    return false;
  }
  // A reader that has gone away must not end the program with SIGPIPE
  // here: the caller still has somewhere else to put the text.
  const PipeSignalHeld held;
  std::string_view rest = utf8;
  bool written = true;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return written;
}

void Pc::save_screenshot() {
  if (hooks_.screenshot_path.empty()) return;
  if (const base::Result<void> written = write_png(hooks_.screenshot_path, display_.frame()); !written.ok()) {
    // A screenshot is a by-product: failing to write it must not end a run
    // whose record has not been saved yet. Say so once.
    if (!screenshot_warned_) say(hooks_.program_name, "warning: " + written.error().text);
    screenshot_warned_ = true;
  }
}

std::string how_it_closed(const Pc& pc, const Closed& closed) {
  if (closed.reason() == CloseReason::input_ended) return "the input ended";
  return pc.has_window() ? "the window was closed" : "interrupted";
}

}  // namespace platform
