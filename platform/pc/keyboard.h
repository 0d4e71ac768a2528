#pragma once
// The keyboard buffer of the old PC: a queue of key codes that the backend
// fills (window events or standard input) and the program's flow drains.
// Codes are what the old keyboard gave: 13 ENTER, 27 ESC, 8 Backspace,
// printable characters as CP866 bytes, and any other key as 0 followed by
// its scan code.
//
// Ending: closing the window ends every wait at once; the end of standard
// input only ends a getch that finds the buffer empty (typed-ahead keys are
// still delivered, and kbhit never reports the end). Both ends are reported
// to the flow by throwing Closed, which unwinds to the one end path of the
// program runner.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <atomic>
#include <functional>

namespace platform {

enum class CloseReason { window_closed, input_ended };

class Closed : public std::exception {
 public:
  explicit Closed(CloseReason reason) : reason_(reason) {}
  CloseReason reason() const { return reason_; }
  const char* what() const noexcept override {
    return reason_ == CloseReason::window_closed ? "window closed" : "end of input";
  }

 private:
  CloseReason reason_;
};

inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kBackspace = 8;

class KeyQueue {
 public:
  // Producer side (backend threads).
  void push(uint8_t code);
  // A key without a character: 0 then its scan code, atomically.
  void push_extended(uint8_t scan_code);
  void close_window();  // every wait ends now
  void end_input();     // getch on an empty buffer ends from now on

  // Consumer side (the flow's thread).
  // Whether a key waits; never consumes. Throws Closed once the window is closed.
  bool kbhit();
  // Waits for a key and removes it. Throws Closed when the window is closed,
  // or when input has ended and the buffer is empty.
  int getch();
  // Cheap test for the polling loops (port reads, delays).
  bool window_closed() const { return window_closed_.load(std::memory_order_relaxed); }
  // Sleeps for up to `ms`, returning early (by throwing Closed) if the window
  // is closed meanwhile.
  void sleep_ms(int ms);
  // True when a getch would block forever or throw (input has ended and the
  // buffer is empty); for callers that must not wait on nothing.
  bool exhausted();
  // How many key codes wait. The standard-input reader stops reading while
  // the buffer is full, so that an endless pipe cannot fill the memory.
  size_t pending();

  // For a backend that has no thread of its own (a web page has only one):
  // instead of blocking, getch and sleep_ms call `serve` with the longest
  // time in milliseconds it may take. `serve` lets the backend handle its
  // events, which push keys or close the window, and returns. Set it before
  // the flow starts.
  void serve_waits_with(std::function<void(int max_ms)> serve) { serve_ = std::move(serve); }
  // For the same backend: kbhit calls `poll` first, each time. A screen
  // that waits for a key by polling never calls getch, and `poll` is where
  // the backend hands the thread to its events now and then meanwhile, or
  // pushes the keys that have arrived, without waiting.
  void serve_polls_with(std::function<void()> poll) { poll_ = std::move(poll); }
  // Closing from a signal handler, where no lock may be taken. Only for a
  // queue whose waits are served: nothing waits on the condition variable
  // then, and the served waits look at the flag between their slices (the
  // handler also wakes the backend's wait, which makes that at once).
  void close_window_from_signal() { window_closed_.store(true, std::memory_order_relaxed); }

 private:
  // getch and sleep_ms when the waits are served.
  int getch_served();
  void sleep_served(int ms);

  std::function<void(int)> serve_;
  std::function<void()> poll_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<uint8_t> keys_;
  bool input_ended_ = false;
  std::atomic<bool> window_closed_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "closed from a signal handler");
};

}  // namespace platform
