#pragma once
// The services that both programs expect of their PC, under the names the
// programs call them by: graphics (initgraph, line, bar, ...), console text
// over graphics and in text mode (window, printf, gets, cprintf, ...), the
// keyboard (getch, kbhit), the delay and the printer port (inport).
//
// Text arguments are CP866 bytes. Source literals are UTF-8 and go through
// platform::cp866() once; see cp866.h.
//
// Nothing here touches a window system: the backend presents the Display
// from its own thread and feeds the KeyQueue.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/display.h"
#include "platform/pc/keyboard.h"
#include "platform/pixels/font.h"
#include "platform/ports/port.h"
#include "platform/text/format.h"

namespace platform {

// The colours the programs use by index.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kRed = 4,
  kLightGrey = 7,
  kYellow = 14,
  kWhite = 15,
};

static_assert(kConsoleTextColour == kLightGrey, "console text over graphics is light grey");
// The most characters that gets() accepts, leaving room for the terminator
// of the old 32-character fields.
inline constexpr int kMaxLineLength = 31;

// What a Pc is tied to besides its parts; each may be left out.
struct PcHooks {
  // Called with every byte run the console writes (CP866), on the flow's
  // thread; the headless backend mirrors it to standard output.
  std::function<void(std::string_view)> console_mirror;
  // When not empty, the screen is written to this PNG each time getch is called.
  std::string screenshot_path;
  // The program's own text for standard output (UTF-8); empty: written
  // straight to stdout. The window's title (UTF-8) and whether there is a
  // window at all; left empty where there is none (headless, the tests).
  std::function<void(const std::string&)> standard_output;
  // Waits until everything sent to standard_output so far has been written
  // out; empty where that text is written at once.
  std::function<void()> flush_standard_output;
  std::function<void(const std::string&)> set_title;
  std::function<bool()> has_window;
  // The program's name, which starts each warning on standard error.
  std::string program_name;
};

class Pc {
 public:
  // The parts must outlive the Pc. Without a status source the printer
  // port reads as an idle port with nothing connected.
  Pc(const Fonts& fonts, KeyQueue& keys, Clock& clock, StatusSource& port, PcHooks hooks = {});
  Pc(const Fonts& fonts, KeyQueue& keys, Clock& clock, PcHooks hooks = {});
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Display& display() { return display_; }
  const Display& display() const { return display_; }
  KeyQueue& keys() { return keys_; }
  Clock& clock() { return clock_; }

  // Graphics.
  void initgraph();
  void closegraph();
  void cleardevice();
  void setbkcolor(int colour);
  void setcolor(int colour);
  void line(int x1, int y1, int x2, int y2);
  void circle(int x, int y, int radius);
  void setfillstyle(int pattern, int colour);
  void bar(int x1, int y1, int x2, int y2);
  void fillellipse(int x, int y, int rx, int ry);
  int getmaxcolor() const { return 15; }
  int getmaxy() const { return kScreenHeight - 1; }
  void settextstyle(int font, int direction, int size);
  void outtextxy(int x, int y, std::string_view text);

  // Console. In text mode these work on the 80x25 text screen; over
  // graphics, on 80x30 cells of 8x16 pixels drawn into the canvas.
  // The background (0..7) of the attribute that cprintf, clrscr and
  // scrolled-in rows take in text mode; the foreground stays as it was.
  void textbackground(int colour);
  // Text mode: every cell a space in the current attribute. Over graphics:
  // the canvas in index 0. Either way the cursor goes home.
  void clrscr();
  // A cell off the screen (columns 1..80, rows 1..25 in text mode, 1..30
  // over graphics) is ignored, as the old console did.
  void gotoxy(int column, int row);
  // Only places the cursor at (left, top); nothing is clipped to the window.
  void window(int left, int top, int right, int bottom);
  template <class... A>
  void printf(std::string_view fmt, const A&... args) {
    write_console(formatf(fmt, args...), /*use_text_attr=*/false);
  }
  template <class... A>
  void cprintf(std::string_view fmt, const A&... args) {
    write_console(formatf(fmt, args...), /*use_text_attr=*/true);
  }
  // Reads one line with echo, up to ENTER (not stored). Backspace takes back
  // the last character. At most kMaxLineLength characters are accepted;
  // further ones are refused and not echoed.
  std::string gets();
  int cursor_column() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }

  // Keyboard, delay, port.
  int getch();
  bool kbhit();
  void delay(int ms);
  // A 16-bit read of the I/O port; the low byte of 0x379 is the printer
  // status register. Throws Closed once the window has been closed. Inline,
  // because the recorder's polling loops make millions of reads a second.
  uint16_t inport(int port) {
    if (keys_.window_closed()) throw Closed(CloseReason::window_closed);
    if (port != kStatusRegister) return 0xFFFF;  // nothing else is wired up
    return static_cast<uint16_t>(0xFF00 | port_.read());
  }
  // Up to `most` further reads of the status register that are sure to
  // give what the last one gave, made at once (StatusSource::skip_held);
  // returns how many, 0 when the source cannot tell. Throws Closed as
  // inport does.
  unsigned repeat_status_reads(unsigned most) {
    if (keys_.window_closed()) throw Closed(CloseReason::window_closed);
    return port_.skip_held(most);
  }
  // What the port reads from, for the line the recorder prints at start-up.
  std::string port_description() const { return port_.describe(); }
  // The same in Russian, for the screen: "порта /dev/parport0".
  std::string port_screen_name() const { return port_.screen_name(); }

  // Text (UTF-8) for standard output, in order with the console's mirror.
  void write_stdout(const std::string& utf8);
  // The same, written out before it returns, and whether all of it got
  // there: a reader that went away, a full disk or /dev/full lose it, and
  // text that must not be lost needs to know.
  bool write_stdout_now(const std::string& utf8);

  // The window's title, UTF-8; ignored without a window.
  void set_window_title(const std::string& utf8) {
    if (hooks_.set_title) hooks_.set_title(utf8);
  }
  // Whether the screens are seen in a window (else they go to standard output).
  bool has_window() const { return hooks_.has_window && hooks_.has_window(); }

  // Writes the current screen as PNG to the screenshot path, if one is set.
  void save_screenshot();

 private:
  void write_console(std::string_view bytes, bool use_text_attr);

  const Fonts& fonts_;
  KeyQueue& keys_;
  Clock& clock_;
  IdleSource idle_;
  StatusSource& port_;
  PcHooks hooks_;
  Display display_;
  // Drawing state.
  int colour_ = 15;
  int fill_pattern_ = 1;
  int fill_colour_ = 15;
  int text_font_ = 0;
  int text_direction_ = 0;
  int text_size_ = 1;
  // Console state.
  int text_attr_ = 0x07;
  int cursor_col_ = 1;
  int cursor_row_ = 1;
  // A screenshot that cannot be written is reported once per run.
  bool screenshot_warned_ = false;
};

// How a run that `closed` ended came to an end, for a line on standard
// error: "the input ended", "the window was closed", or, without a window,
// "interrupted" (a signal is what closes a headless run).
std::string how_it_closed(const Pc& pc, const Closed& closed);

}  // namespace platform
