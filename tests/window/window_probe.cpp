// A small program for the real-window tests: it runs through the same
// runner as the lab's programs, draws a picture that uses every kind of
// drawing and text, and then reports each key it reads, so that a script
// driving a real window can check what the window shows and what typing
// into it delivers.
//
// The environment chooses what it does (the runner reads the command line):
//   WINDOW_PROBE_MODE  getch (default): wait in getch, one key at a time;
//                      kbhit: poll kbhit and the port in a tight loop
//                      between keys, as the recorder's loops do;
//                      text: the same as getch on a text-mode screen;
//                      deaf: the same as getch, but once the window is
//                      closed it carries on without ever asking the PC
//                      for anything again, as a flow stuck in a long
//                      computation would; it logs "closed" when the
//                      close reaches it.
//   WINDOW_PROBE_LOG   a file that gets one line per key code read, written
//                      through at once.
// ESC ends the program with status 0.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/program.h"
#include "platform/text/cp866.h"

namespace {

using platform::cp866;
using platform::Pc;

void draw_graphics(Pc& pc) {
  pc.initgraph();
  pc.setbkcolor(1);
  pc.setcolor(14);
  pc.line(0, 0, 639, 479);
  pc.line(639, 0, 0, 479);
  pc.line(10, 300, 630, 310);
  pc.setfillstyle(1, 4);
  pc.bar(20, 20, 120, 90);
  pc.setfillstyle(1, 2);
  pc.bar(600, 400, 520, 470);
  pc.setcolor(15);
  pc.circle(320, 240, 60);
  pc.setfillstyle(1, 7);
  pc.fillellipse(480, 120, 50, 25);
  pc.settextstyle(0, 0, 4);
  pc.setcolor(14);
  pc.outtextxy(150, 180, cp866("Пульс 72"));
  pc.window(3, 25, 80, 25);
  pc.printf(cp866("Окно: ЁЖЯ ёжя abc %d%%"), 866);
  pc.window(1, 27, 80, 27);
  pc.printf(cp866("Клавиши:"));
}

void draw_text(Pc& pc) {
  pc.textbackground(1);
  pc.clrscr();
  pc.gotoxy(5, 3);
  pc.cprintf(cp866("Текстовый экран: ЁЖЯ ёжя"));
  pc.textbackground(4);
  pc.gotoxy(30, 12);
  pc.cprintf(cp866(" красный фон "));
  pc.textbackground(0);
  pc.gotoxy(1, 25);
  pc.cprintf("bottom row");
  pc.gotoxy(1, 20);
}

class KeyLog {
 public:
  explicit KeyLog(const char* path) : file_(path != nullptr ? std::fopen(path, "w") : nullptr) {}
  ~KeyLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  KeyLog(const KeyLog&) = delete;
  KeyLog& operator=(const KeyLog&) = delete;
  void add(int code) { add_line(std::to_string(code)); }
  void add_line(const std::string& line) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%s\n", line.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

int probe(Pc& pc, const platform::Options&) {
  const char* mode_env = std::getenv("WINDOW_PROBE_MODE");
  const std::string mode = mode_env != nullptr ? mode_env : "getch";
  KeyLog log(std::getenv("WINDOW_PROBE_LOG"));
  if (mode == "text") {
    draw_text(pc);
  } else {
    draw_graphics(pc);
  }
  for (;;) {
    if (mode == "kbhit") {
      // The recorder's loops: nothing but port reads and key tests.
      while (!pc.kbhit()) pc.inport(0x379);
      // The screenshot of the getch below shows the screen as it was.
    }
    int key = 0;
    try {
      key = pc.getch();
    } catch (const platform::Closed&) {
      if (mode != "deaf") throw;
      // Tells the test that the close has reached the flow.
      log.add_line("closed");
      for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    log.add(key);
    pc.printf(" %d", key);
    if (key == platform::kEsc) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return platform::run_program(argc, argv, platform::Program{.name = "window_probe", .flow = probe});
}
