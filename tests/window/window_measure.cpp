// Measures the window backend from the program's side, on a real X server
// (run it under Xvfb through window_measure.sh, or on a desktop):
//
//   latency  how long a console write takes to appear on the X screen: the
//            flow writes a full block or a space at cell (1, 1) and then
//            reads the pixel back from the X server until it has changed.
//            Once for isolated writes (a random pause of one to two frames
//            between them, as when keys are typed), once for writes that
//            follow each other at once (which the presenter shows at most
//            once a frame);
//   polling  how many port reads a second the flow's tight loop makes
//            with no window, with the window open, and with the window
//            open while the flow also writes to the console once a
//            millisecond (the presenter then redraws on every frame), as
//            the recorder's loops read the simulated sensor.
//
// Without a display it says so and exits with 0, so that a script on a
// machine without one skips it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/host/backend.h"
#include "platform/pc/clock.h"
#include "platform/pc/pc.h"
#include "sensor/source.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTitle = "window_measure";

// The top-level window with our title; 0 if there is none yet.
Window find_window(::Display* x) {
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root_return, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, kTitle) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

unsigned long pixel_at(::Display* x, Window w, int px, int py) {
  XImage* image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0UL;
  const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

// Port reads in one second of the tight loop; `write_every_ms` > 0 also
// writes one character to the console that often.
double reads_per_second(platform::Pc& pc, int write_every_ms) {
  const auto start = Clock::now();
  auto next_write = start;
  uint64_t reads = 0;
  unsigned sink = 0;
  for (;;) {
    for (int i = 0; i < 1024; ++i) sink += pc.inport(platform::kStatusRegister);
    reads += 1024;
    const auto now = Clock::now();
    if (write_every_ms > 0 && now >= next_write) {
      pc.gotoxy(1, 2);
      pc.printf("%d", static_cast<int>(reads & 0x7FFF));
      next_write = now + std::chrono::milliseconds(write_every_ms);
    }
    if (now - start >= std::chrono::seconds(1)) {
      if (sink == 1) std::puts("");  // keeps the reads from being optimised away
      return static_cast<double>(reads) / std::chrono::duration<double>(now - start).count();
    }
  }
}

}  // namespace

int main() {
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') {
    std::puts("window_measure: no display; skipped");
    return 0;
  }
  const platform::Fonts fonts = platform::load_fonts(platform::kDefaultFontDir);
  platform::KeyQueue keys;
  platform::RealClock clock;
  platform::Options options;
  options.scale = 1;
  sensor::Choice simulated;
  simulated.kind = sensor::Choice::Kind::simulated;
  const std::unique_ptr<sensor::Sensor> sensor = sensor::make_sensor(simulated, clock);
  platform::Pc pc(fonts, keys, clock, sensor->lines());
  pc.initgraph();

  const double headless_quiet = reads_per_second(pc, 0);
  const double headless_writing = reads_per_second(pc, 1);

  base::Result<std::unique_ptr<platform::Backend>> window =
      platform::make_window_backend(pc.display(), keys, options, kTitle);
  if (!window.ok()) {
    std::printf("window_measure: no window (%s); skipped\n", window.error().text.c_str());
    return 0;
  }
  std::unique_ptr<platform::Backend> backend = window.release_value();
  std::vector<double> latency_ms[2];
  double window_quiet = 0;
  double window_writing = 0;
  const int status = backend->run([&]() -> int {
    ::Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return 1;
    Window w = 0;
    for (int i = 0; i < 500 && w == 0; ++i) {
      w = find_window(x);
      if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (w == 0) {
      XCloseDisplay(x);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::mt19937 random(866);
    for (int series = 0; series < 2; ++series) {
      // Isolated writes first, then back-to-back ones.
      std::uniform_int_distribution<int> pause_us(series == 0 ? 17000 : 0, series == 0 ? 34000 : 0);
      for (int i = 0; i < 200; ++i) {
        const bool block = i % 2 == 0;
        pc.gotoxy(1, 1);
        pc.printf(block ? "\xDB" : " ");
        const auto written = Clock::now();
        const unsigned long want = block ? 0xAAAAAA : 0x000000;
        while (pixel_at(x, w, 3, 8) != want) {
          if (Clock::now() - written > std::chrono::seconds(2)) break;
        }
        latency_ms[series].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - written).count());
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      }
    }
    XCloseDisplay(x);
    window_quiet = reads_per_second(pc, 0);
    window_writing = reads_per_second(pc, 1);
    return 0;
  });
  backend.reset();
  if (status != 0 || latency_ms[0].empty()) {
    std::puts("window_measure: the window could not be read back");
    return 1;
  }
  for (int series = 0; series < 2; ++series) {
    std::vector<double>& ms = latency_ms[series];
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    std::printf(
        "console write to X screen, %s, %zu writes:\n  min %.2f ms, median %.2f ms, "
        "95%% %.2f ms, max %.2f ms\n",
        series == 0 ? "isolated writes" : "back-to-back writes", ms.size(), ms.front(), at(0.5), at(0.95),
        ms.back());
  }
  std::printf("port reads per second (simulated sensor, real clock):\n");
  std::printf("  no window:                      %12.0f\n", headless_quiet);
  std::printf("  no window, console write / ms:  %12.0f\n", headless_writing);
  std::printf("  window open:                    %12.0f\n", window_quiet);
  std::printf("  window open, console write / ms:%12.0f\n", window_writing);
  return 0;
}
