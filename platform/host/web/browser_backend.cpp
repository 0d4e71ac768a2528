// The backend of the web page. A page has one thread, and the program's
// flow runs on it: every wait of the flow (getch, and the pacing of virtual
// time) hands the thread back to the browser through Asyncify's
// emscripten_sleep, which unwinds the flow's stack, lets the page paint and
// deliver its events, and rewinds the flow where it stopped. The page's key
// handlers call the exported beat_key functions in between.
//
// The screen. Each time the flow yields and the display has changed, the
// picture (graphics or text mode, with the palette in force) goes to the
// page as RGBA, and as palette indices with the palette beside; the page
// puts the RGBA into a canvas of the picture's own size, which it shows
// enlarged by a whole factor with sharp pixels.
//
// Time. The page runs its simulated device on a virtual clock, so that a
// recording is exactly the one a virtual-time run gives. The backend paces
// that clock to the wall clock: whenever virtual time would run ahead of
// real time the flow sleeps until real time has caught up, so the operator
// watches the recording happen at its true speed. Time that the flow spends
// waiting for a key is not counted: virtual time stands still then, and the
// pacing takes up again from where it was.

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host/backend.h"
#include "platform/pc/clock.h"
#include "platform/pc/host_turn.h"
#include "platform/text/cp866.h"

namespace platform {

namespace {

// The page's side. Each is a no-op where the page has not set the handler.
// The picture as RGBA for the canvas, and as it is: a palette index a
// pixel and the 16 colours, which the page keeps for the tests to compare
// with the native program's pictures.
EM_JS(void, page_present,
      (const uint8_t* rgba, const uint8_t* indices, const uint8_t* palette, int width, int height), {
        if (Module.beatPresent) {
          Module.beatPresent(HEAPU8.subarray(rgba, rgba + width * height * 4),
                             HEAPU8.subarray(indices, indices + width * height),
                             HEAPU8.subarray(palette, palette + 48), width, height);
        }
      });
EM_JS(void, page_console, (const char* bytes, int length), {
  if (Module.beatConsole) Module.beatConsole(HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, page_paced, (double real_ms, double virtual_ms, double max_lag_ms), {
  if (Module.beatPaced) Module.beatPaced({realMs : real_ms, virtualMs : virtual_ms, maxLagMs : max_lag_ms});
});
EM_JS(void, page_waiting, (), {
  if (Module.beatWaiting) Module.beatWaiting();
});

int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A yield to the page at least this often, so that it paints, takes keys
// and runs its timers within a frame (16 ms) even when the flow computes or
// polls for a long while.
constexpr int64_t kYieldEvery_ns = 8'000'000;

class BrowserBackend;
BrowserBackend* active = nullptr;  // the page runs one program per instance

class BrowserBackend final : public Backend, private Clock::Pacer {
 public:
  BrowserBackend(const Display& display, KeyQueue& keys, Clock& clock)
      : display_(display), keys_(keys), clock_(clock) {
    keys_.serve_waits_with([this](int max_ms) { wait_for_key(max_ms); });
    keys_.serve_polls_with([this] { keep_responsive(); });
    // A device that the page reads through the browser waits for its data
    // by giving the page turns, in which the screen is shown as well.
    serve_host_turns_with([this](int ms) { yield(ms); });
    active = this;
  }
  ~BrowserBackend() override {
    clock_.set_pacer(nullptr);
    keys_.serve_waits_with(nullptr);
    keys_.serve_polls_with(nullptr);
    serve_host_turns_with(nullptr);
    if (active == this) active = nullptr;
  }

  int run(const std::function<int()>& flow) override {
    origin_ns_ = wall_ns();
    last_yield_ns_ = origin_ns_;
    // The pacing of a virtual time counts from wherever it stood before.
    if (clock_.is_virtual()) offset_ns_ = -clock_.now_ns();
    clock_.set_pacer(this);
    const int status = flow();
    report_stretch();
    present();
    return status;
  }

  void console_output(std::string_view cp866_bytes) override {
    page_console(cp866_bytes.data(), static_cast<int>(cp866_bytes.size()));
  }

  KeyQueue& keys() { return keys_; }
  // Called by the page's key handlers after each key they queue.
  void key_arrived() { key_arrived_ = true; }

 private:
  // Real time on the pacing's scale: nanoseconds since the run began, less
  // the time spent waiting for keys.
  int64_t paced_real_ns() const { return wall_ns() - origin_ns_ + offset_ns_; }

  int64_t keep_up(int64_t virtual_ns) override {
    if (key_arrived_) {
      // The operator has acted, and what follows (a recording, after
      // ENTER) is paced and measured afresh. Time that virtual time fell
      // behind before is not made up by rushing what follows: a screen
      // that draws more at each port read than real time allows (the
      // readiness screen redraws its text at every read) runs slower than
      // real time, and a recording must not then start at full speed.
      key_arrived_ = false;
      report_stretch();
      const int64_t behind_ns = paced_real_ns() - virtual_ns;
      if (behind_ns > 0) offset_ns_ -= behind_ns;
    }
    const int64_t ahead_ns = virtual_ns - paced_real_ns();
    if (ahead_ns > 0) {
      // Sleep until the wall clock has caught up; a sleep lasts at least
      // as long as asked, so afterwards virtual time is not ahead.
      yield(static_cast<int>((ahead_ns + 999'999) / 1'000'000));
    } else {
      keep_responsive();
    }
    const int64_t real = paced_real_ns();
    if (!stretch_started_) {
      stretch_started_ = true;
      stretch_real_ns_ = real;
      stretch_virtual_ns_ = virtual_ns;
    }
    max_lag_ns_ = std::max(max_lag_ns_, real - virtual_ns);
    last_real_ns_ = real;
    last_virtual_ns_ = virtual_ns;
    // Asked again at the next step of virtual time. Were the next call put
    // off until virtual time reached real time, a screen whose loop runs
    // slower than real time (the readiness screen redraws its text at every
    // read of the port) would fall further behind at each call, and the
    // page would get the thread back ever more rarely: seconds, then
    // minutes, at a time.
    return virtual_ns + 1;
  }

  // A loop that polls the keyboard, or computes, gives the page its thread
  // at least every kYieldEvery_ns. The flow's virtual time stands still
  // meanwhile, so what it sees is unchanged.
  void keep_responsive() {
    if (wall_ns() - last_yield_ns_ > kYieldEvery_ns) yield(0);
  }

  void wait_for_key(int max_ms) {
    report_stretch();
    present();
    // The flow has taken every key typed so far and waits for the next.
    page_waiting();
    const int64_t before = wall_ns();
    yield(max_ms);
    // Virtual time stood still meanwhile; so does the pacing's real time.
    offset_ns_ -= wall_ns() - before;
  }

  // The figures of the time paced since the last wait for a key: how long
  // it took in real and in virtual time, and how far at most virtual time
  // fell behind. The page shows them after a recording.
  void report_stretch() {
    if (!stretch_started_) return;
    page_paced(static_cast<double>(last_real_ns_ - stretch_real_ns_) / 1e6,
               static_cast<double>(last_virtual_ns_ - stretch_virtual_ns_) / 1e6,
               static_cast<double>(max_lag_ns_) / 1e6);
    stretch_started_ = false;
    max_lag_ns_ = 0;
  }

  void yield(int ms) {
    present();
    emscripten_sleep(static_cast<unsigned>(std::max(ms, 0)));
    last_yield_ns_ = wall_ns();
  }

  void present() {
    const uint64_t version = display_.version();
    if (shown_version_ && *shown_version_ == version) return;
    shown_version_ = version;
    const Image image = display_.frame();
    const Canvas& c = image.canvas;
    rgba_.resize(static_cast<size_t>(c.width()) * c.height() * 4);
    size_t at = 0;
    for (const uint8_t index : c.pixels()) {
      const Rgb& colour = image.palette[index & 0x0F];
      rgba_[at++] = colour.r;
      rgba_[at++] = colour.g;
      rgba_[at++] = colour.b;
      rgba_[at++] = 0xFF;
    }
    static_assert(sizeof(Rgb) == 3 && sizeof(image.palette) == 48, "the page reads the palette as 48 bytes");
    page_present(rgba_.data(), c.pixels().data(), reinterpret_cast<const uint8_t*>(image.palette.data()),
                 c.width(), c.height());
  }

  const Display& display_;
  KeyQueue& keys_;
  Clock& clock_;
  int64_t origin_ns_ = 0;
  int64_t offset_ns_ = 0;
  int64_t last_yield_ns_ = 0;
  bool key_arrived_ = false;
  bool stretch_started_ = false;
  int64_t stretch_real_ns_ = 0;
  int64_t stretch_virtual_ns_ = 0;
  int64_t last_real_ns_ = 0;
  int64_t last_virtual_ns_ = 0;
  int64_t max_lag_ns_ = 0;
  std::optional<uint64_t> shown_version_;
  std::vector<uint8_t> rgba_;
};

}  // namespace

std::unique_ptr<Backend> make_browser_backend(const Display& display, KeyQueue& keys, Clock& clock) {
  return std::make_unique<BrowserBackend>(display, keys, clock);
}

}  // namespace platform

// The page's key handlers. Codes are those of the old keyboard: a byte, or
// 0 and a scan code; a character arrives as its Unicode code point and is
// queued as its CP866 byte (one the code page lacks is dropped, as the
// window drops it).
extern "C" {

EMSCRIPTEN_KEEPALIVE void beat_key(int code) {
  if (platform::active == nullptr) return;
  platform::active->keys().push(static_cast<uint8_t>(code));
  platform::active->key_arrived();
}

EMSCRIPTEN_KEEPALIVE void beat_key_extended(int scan_code) {
  if (platform::active == nullptr) return;
  platform::active->keys().push_extended(static_cast<uint8_t>(scan_code));
  platform::active->key_arrived();
}

EMSCRIPTEN_KEEPALIVE void beat_key_char(int code_point) {
  if (platform::active == nullptr) return;
  if (const auto byte = platform::unicode_to_cp866(static_cast<char32_t>(code_point))) {
    platform::active->keys().push(*byte);
    platform::active->key_arrived();
  }
}

// The page is closing the program (the user started another one).
EMSCRIPTEN_KEEPALIVE void beat_close() {
  if (platform::active != nullptr) platform::active->keys().close_window();
}

}  // extern "C"
