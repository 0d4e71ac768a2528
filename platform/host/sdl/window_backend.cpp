// The window backend: a desktop window stands in for the old PC's monitor
// and keyboard. It is the only file that knows SDL, and it is built as a
// module of its own that the runner loads only when a window is asked for
// (platform/host/window_module.cpp).
//
// Threads. SDL wants its video calls on the thread that initialised it, so
// the calling (main) thread keeps SDL for itself: it pumps the events, turns
// key events into the key queue and presents the display. The program's
// flow runs on a worker thread and never calls into SDL; it writes the
// Display through Pc, and the presenter notices by polling the display's
// version every 2 ms, drawing a change at once but at most once a frame.
// So a console write shows within a few milliseconds without the flow ever
// waiting for the screen, and the flow's tight polling loops run at full
// speed whatever the window does. The same polling picks up the events, a
// new title and the end of the flow.
//
// The loop never blocks in SDL's own wait for events. On X, SDL wakes a
// loop that waits there by sending a message to the window over a second
// connection, for every event that arrives meanwhile (a key, the close
// request) and for every event another thread queues. When such a message
// was still on its way as the window was destroyed at the end, the X server
// rejected it, and the X library ended the program with status 1 after a
// normal close. So the loop takes the events that are there and then
// sleeps by itself, which costs a key at most one poll period.
//
// Presentation. The picture is scaled by a whole factor with nearest-
// neighbour sampling, so that every pixel of the framebuffer becomes an
// exact square of screen pixels, and centred on black when the window is
// larger than the scaled picture (a resized window, or the 640x400 text
// screen inside the 640x480 window: text mode keeps the graphics scale and
// shows black bands above and below, as a VGA monitor showed its border).
//
// Keys. A key that types a character arrives as SDL_TEXTINPUT in UTF-8 and
// is queued as its CP866 byte, so a Russian keyboard layout types Cyrillic.
// Keys that type nothing (arrows, F-keys, Home, the keypad without Num
// Lock) are queued from SDL_KEYDOWN as 0 and the scan code of the old PC
// keyboard, unless the same press turns out to type text. ENTER, ESC,
// Backspace and Tab type control characters, which SDL never reports as
// text, so they come from SDL_KEYDOWN alone; no key is ever delivered twice.
// Key repeat comes through as the old keyboard's typematic repeat did.
//
// Closing. Closing the window tells the key queue, which ends the flow at
// its next wait or port read; the window is hidden at once so that the user
// sees the request taken, and run() returns when the flow has unwound.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/host/backend.h"
#include "platform/host/window_module.h"
#include "platform/text/cp866.h"

namespace platform {

namespace {

constexpr int kWindowWidth = kScreenWidth;
constexpr int kWindowHeight = kScreenHeight;
// Presenting more often than this gains nothing on a 60 Hz monitor; where
// the renderer waits for vertical sync, the wait paces the loop instead.
constexpr auto kFramePeriod = std::chrono::microseconds(16667);
// How often the presenter looks at the display's version while no event
// wakes it: the longest a change waits before it is drawn.
constexpr auto kVersionPoll = std::chrono::milliseconds(2);

// The scan codes of the old PC keyboard for the keys that type no
// character.
std::optional<uint8_t> extended_scan_code(SDL_Keycode key) {
  switch (key) {
    case SDLK_F1: return 0x3B;
    case SDLK_F2: return 0x3C;
    case SDLK_F3: return 0x3D;
    case SDLK_F4: return 0x3E;
    case SDLK_F5: return 0x3F;
    case SDLK_F6: return 0x40;
    case SDLK_F7: return 0x41;
    case SDLK_F8: return 0x42;
    case SDLK_F9: return 0x43;
    case SDLK_F10: return 0x44;
    case SDLK_F11: return 0x85;
    case SDLK_F12: return 0x86;
    case SDLK_HOME: return 0x47;
    case SDLK_UP: return 0x48;
    case SDLK_PAGEUP: return 0x49;
    case SDLK_LEFT: return 0x4B;
    case SDLK_RIGHT: return 0x4D;
    case SDLK_END: return 0x4F;
    case SDLK_DOWN: return 0x50;
    case SDLK_PAGEDOWN: return 0x51;
    case SDLK_INSERT: return 0x52;
    case SDLK_DELETE: return 0x53;
    default: return std::nullopt;
  }
}

// The keypad when it types no digit (Num Lock off): the scan codes of the
// old keypad, which the grey keys shared, and 0x4C for its middle key.
std::optional<uint8_t> keypad_scan_code(SDL_Keycode key) {
  switch (key) {
    case SDLK_KP_7: return 0x47;
    case SDLK_KP_8: return 0x48;
    case SDLK_KP_9: return 0x49;
    case SDLK_KP_4: return 0x4B;
    case SDLK_KP_5: return 0x4C;
    case SDLK_KP_6: return 0x4D;
    case SDLK_KP_1: return 0x4F;
    case SDLK_KP_2: return 0x50;
    case SDLK_KP_3: return 0x51;
    case SDLK_KP_0: return 0x52;
    case SDLK_KP_PERIOD: return 0x53;
    default: return std::nullopt;
  }
}

// Converts the indexed picture to the texture's 32-bit pixels.
void to_argb(const Image& image, std::vector<uint32_t>& out) {
  uint32_t colours[16];
  for (size_t i = 0; i < 16; ++i) {
    const Rgb& c = image.palette[i];
    colours[i] = 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b};
  }
  const std::vector<uint8_t>& px = image.canvas.pixels();
  out.resize(px.size());
  for (size_t i = 0; i < px.size(); ++i) out[i] = colours[px[i] & 0x0F];
}

class WindowBackend final : public Backend {
 public:
  WindowBackend(const Display& display, KeyQueue& keys, std::string name, SDL_Window* window,
                SDL_Renderer* renderer, SDL_Texture* texture)
      : display_(display),
        keys_(keys),
        name_(std::move(name)),
        window_(window),
        renderer_(renderer),
        texture_(texture) {}

  ~WindowBackend() override {
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  // SDL wants the title set on its own thread: the flow leaves it here, and
  // the event loop puts it up within a poll.
  //
  // SDL passes the title to X through the C library's character type. In
  // the "C" locale that the programs keep (under a UTF-8 one, SDL's own
  // keyboard code reads past a buffer) only ASCII reaches the UTF-8 title
  // that window managers show; a title with anything else would leave the
  // old one standing. So each character beyond ASCII is shown as '?'.
  void set_title(const std::string& utf8) override {
    std::string ascii;
    for (const unsigned char c : utf8) {
      if (c < 0x80) {
        ascii += static_cast<char>(c);
      } else if ((c & 0xC0) != 0x80) {
        ascii += '?';  // the first byte of a character; the others are dropped
      }
    }
    {
      const std::lock_guard<std::mutex> lock(title_mutex_);
      pending_title_ = ascii;
    }
  }
  bool has_window() const override { return true; }

  int run(const std::function<int()>& flow) override {
    std::atomic<bool> finished{false};
    int status = 0;
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        status = flow();
      } catch (...) {
        failure = std::current_exception();
      }
      finished.store(true, std::memory_order_release);
    });

    SDL_StartTextInput();
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_present{};
    while (!finished.load(std::memory_order_acquire)) {
      // A change is shown as soon as the presenter sees it, but at most
      // once a frame: a flow that writes continuously costs one redraw a
      // frame, and a single write (a typed key's echo) shows at once.
      auto wait = kVersionPoll;
      if (needs_present()) {
        const auto now = Clock::now();
        if (now - last_present >= kFramePeriod) {
          present();
          last_present = now;
        } else {
          wait = std::chrono::duration_cast<std::chrono::milliseconds>(last_present + kFramePeriod - now);
        }
      }
      SDL_Event event;
      if (SDL_PollEvent(&event) != 0) {
        handle(event);
        while (SDL_PollEvent(&event) != 0) handle(event);
        flush_held_key();
      }
      apply_title();
      if (finished.load(std::memory_order_acquire)) break;
      std::this_thread::sleep_for(std::clamp(wait, std::chrono::milliseconds(1), kVersionPoll));
    }
    worker.join();
    SDL_StopTextInput();
    if (failure) std::rethrow_exception(failure);
    return status;
  }

 private:
  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: close(); break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE: close(); break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED: damaged_ = true; break;
          default: break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The texture's contents may be gone: upload the frame again.
        shown_version_.reset();
        break;
      case SDL_KEYDOWN:
        if (!closed_) key_down(event.key.keysym);
        break;
      case SDL_TEXTINPUT:
        if (!closed_) text_input(event.text.text);
        break;
      default: break;
    }
  }

  void close() {
    if (closed_) {
      // A second request (an interrupt from the terminal, say) while the
      // flow has still not ended: it is not listening, so leave at once
      // rather than hang until someone kills the process.
      if (std::chrono::steady_clock::now() - closed_at_ > std::chrono::seconds(1)) {
        std::fprintf(stderr, "%s: still running after its window was closed; ending it\n", name_.c_str());
        std::_Exit(1);
      }
      return;
    }
    closed_ = true;
    closed_at_ = std::chrono::steady_clock::now();
    SDL_HideWindow(window_);
    keys_.close_window();
  }

  void key_down(const SDL_Keysym& keysym) {
    const SDL_Keycode key = keysym.sym;
    const Uint16 mod = keysym.mod;
    switch (key) {
      // These type control characters, which SDL never reports as text.
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
      case SDLK_RETURN2:
        flush_held_key();
        keys_.push(kEnter);
        return;
      case SDLK_ESCAPE:
        flush_held_key();
        keys_.push(kEsc);
        return;
      case SDLK_BACKSPACE:
        flush_held_key();
        keys_.push(kBackspace);
        return;
      case SDLK_TAB:
        flush_held_key();
        keys_.push(9);
        return;
      default: break;
    }
    // The other keys are held back until the events of the same press
    // have all been seen: a key that also types a character (the keypad
    // with Num Lock on, whatever the X server thinks of Num Lock, or a key
    // that a layout gives a letter) is then delivered as that character
    // alone. SDL queues the text of a press right after its key event.
    flush_held_key();
    if (const auto scan = extended_scan_code(key)) {
      held_key_ = HeldKey{true, *scan};
    } else if (const auto keypad = keypad_scan_code(key)) {
      held_key_ = HeldKey{true, *keypad};
    } else if ((mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0 && key >= SDLK_a && key <= SDLK_z) {
      // Ctrl with a letter typed the control characters 1..26 on the old
      // keyboard; SDL reports no text for them.
      held_key_ = HeldKey{false, static_cast<uint8_t>(key - SDLK_a + 1)};
    }
    // Everything else either types a character (and arrives as text) or
    // is a modifier or a key the old keyboard did not have.
  }

  // Delivers the key held back by key_down; called when the next key
  // event comes and when the events pending at the moment are all handled.
  void flush_held_key() {
    if (!held_key_) return;
    if (held_key_->extended) {
      keys_.push_extended(held_key_->code);
    } else {
      keys_.push(held_key_->code);
    }
    held_key_.reset();
  }

  void text_input(const char* text) {
    held_key_.reset();  // the key typed this text: the text stands for it
    std::string_view rest(text);
    while (!rest.empty()) {
      const std::optional<Decoded> d = decode_utf8(rest);
      if (!d) break;  // SDL delivers whole characters; a cut one is dropped
      rest.remove_prefix(d->length);
      // A character that code page 866 lacks could not be typed on the old
      // PC either; it is dropped rather than turned into something else.
      if (const auto byte = unicode_to_cp866(d->cp); byte && *byte >= 0x20) keys_.push(*byte);
    }
  }

  void apply_title() {
    std::optional<std::string> title;
    {
      const std::lock_guard<std::mutex> lock(title_mutex_);
      title.swap(pending_title_);
    }
    if (title) SDL_SetWindowTitle(window_, title->c_str());
  }

  bool needs_present() const {
    return !closed_ && (damaged_ || !shown_version_ || *shown_version_ != display_.version());
  }

  void present() {
    const uint64_t version = display_.version();
    if (!shown_version_ || *shown_version_ != version) {
      // The version is read before the frame, so a change made meanwhile
      // is drawn now and drawn again on the next frame; none is missed.
      const Image image = display_.frame();
      picture_height_ = image.canvas.height();
      to_argb(image, argb_);
      const SDL_Rect area{0, 0, image.canvas.width(), image.canvas.height()};
      SDL_UpdateTexture(texture_, &area, argb_.data(),
                        image.canvas.width() * static_cast<int>(sizeof(uint32_t)));
      shown_version_ = version;
    }
    damaged_ = false;

    int out_w = 0;
    int out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    // One scale for both modes, from the 640x480 screen, so that switching
    // to text mode does not change the size of the letters.
    const int scale = std::max(1, std::min(out_w / kWindowWidth, out_h / kWindowHeight));
    const SDL_Rect source{0, 0, kScreenWidth, picture_height_};
    const SDL_Rect target{(out_w - kScreenWidth * scale) / 2, (out_h - picture_height_ * scale) / 2,
                          kScreenWidth * scale, picture_height_ * scale};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, &source, &target);
    SDL_RenderPresent(renderer_);
  }

  const Display& display_;
  KeyQueue& keys_;
  std::string name_;  // the program's, for the one message of its own
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  std::optional<uint64_t> shown_version_;
  bool damaged_ = true;
  int picture_height_ = kScreenHeight;
  std::vector<uint32_t> argb_;
  struct HeldKey {
    bool extended;  // 0 and a scan code, or a single code
    uint8_t code;
  };
  std::optional<HeldKey> held_key_;
  bool closed_ = false;
  std::chrono::steady_clock::time_point closed_at_{};
  std::mutex title_mutex_;
  std::optional<std::string> pending_title_;  // set by the flow, not yet shown
};

bool has_value(const char* variable) { return variable != nullptr && *variable != '\0'; }

// The largest whole scale whose window fits the usable part of the desktop.
int fitting_scale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  return std::max(1, std::min(usable.w / kWindowWidth, usable.h / kWindowHeight));
}

std::unique_ptr<Backend> open_window(const Display& display, KeyQueue& keys, const Options& options,
                                     const std::string& title, std::string& why) {
  // Nearest-neighbour scaling keeps every framebuffer pixel a sharp square.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // One close of the window is one close request. SDL would follow it with
  // a quit event of its own, which the loop takes for a second request when
  // a loaded machine lets the two arrive in batches more than a second apart.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  const bool x11 = has_value(std::getenv("DISPLAY"));
  const bool wayland = has_value(std::getenv("WAYLAND_DISPLAY"));
  // SDL would otherwise settle on a driver that draws into memory, and the
  // program would run in a window that nobody can see or type into.
  if (const base::Result<void> desktop = find_display(); !desktop.ok()) {
    why = desktop.error().text;
    return nullptr;
  }
  if (!has_value(std::getenv("SDL_VIDEODRIVER"))) {
    // Only the desktop that the environment names is tried, so that a
    // display that cannot be opened is reported as such.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    why = "cannot open the display";
    if (x11) why += std::string(" ") + std::getenv("DISPLAY");
    why += std::string(": ") + SDL_GetError();
    return nullptr;
  }
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "offscreen" || driver == "dummy") {
    SDL_Quit();
    why = "no display (only SDL's '" + driver + "' video driver is available)";
    return nullptr;
  }
  const auto fail = [&why](const char* what) -> std::unique_ptr<Backend> {
    why = std::string(what) + ": " + SDL_GetError();
    SDL_Quit();
    return nullptr;
  };

  // The window stays hidden until it can be drawn in. An accelerated
  // renderer makes SDL destroy the window and create it anew, and a window
  // shown before that would appear, vanish and appear again; keys typed
  // into the first one, as soon as it showed, would be lost.
  const int scale = options.scale > 0 ? options.scale : fitting_scale();
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth * scale,
                       kWindowHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window == nullptr) return fail("cannot create the window");
  // Smaller than the screen at scale 1, the picture would be cut off.
  SDL_SetWindowMinimumSize(window, kWindowWidth, kWindowHeight);

  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) {
    SDL_DestroyWindow(window);
    return fail("cannot draw in the window");
  }
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           kScreenWidth, kScreenHeight);
  if (texture == nullptr) {
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return fail("cannot draw in the window");
  }
  SDL_ShowWindow(window);
  return std::make_unique<WindowBackend>(display, keys, title, window, renderer, texture);
}

}  // namespace

}  // namespace platform

// The module's entry points (platform/host/window_module.h). Each is
// checked against the type the runner expects, so that the two cannot
// drift apart unnoticed.
extern "C" {

const char* beat_window_module_version() { return BEAT_VERSION; }

platform::Backend* beat_window_module_open(const platform::Display& display, platform::KeyQueue& keys,
                                           const platform::Options& options, const std::string& title,
                                           std::string& why) {
  return platform::open_window(display, keys, options, title, why).release();
}

}  // extern "C"

static_assert(std::is_same_v<decltype(beat_window_module_version), platform::WindowModuleVersion>);
static_assert(std::is_same_v<decltype(beat_window_module_open), platform::WindowModuleOpen>);
