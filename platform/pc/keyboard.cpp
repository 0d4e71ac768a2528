// The key queue sits between two threads: the backend's (window events or
// the standard-input reader) pushes, the flow's thread takes. Every wait is
// on the one condition variable, so that closing the window, ending the
// input or a new key wakes whoever is waiting, and a sleep that the flow
// asked for ends the moment the window goes away.

#include "platform/pc/keyboard.h"

#include <algorithm>
#include <chrono>

namespace platform {

namespace {
// How long a served wait gives the backend at a time: short enough that a
// closed window ends the wait at once, long enough not to spin.
constexpr int kServeSliceMs = 50;
}  // namespace

void KeyQueue::push(uint8_t code) {
  {
    std::lock_guard lock(mutex_);
    keys_.push_back(code);
  }
  cv_.notify_all();
}

void KeyQueue::push_extended(uint8_t scan_code) {
  // Both bytes go in under one lock, so that the flow never sees the 0
  // without the scan code that belongs to it.
  {
    std::lock_guard lock(mutex_);
    keys_.push_back(0);
    keys_.push_back(scan_code);
  }
  cv_.notify_all();
}

void KeyQueue::close_window() {
  {
    // The flag is set under the lock so that a waiter that has just checked
    // it cannot miss the notification.
    std::lock_guard lock(mutex_);
    window_closed_.store(true, std::memory_order_relaxed);
  }
  cv_.notify_all();
}

void KeyQueue::end_input() {
  {
    std::lock_guard lock(mutex_);
    input_ended_ = true;
  }
  cv_.notify_all();
}

bool KeyQueue::kbhit() {
  if (poll_) poll_();
  std::lock_guard lock(mutex_);
  if (window_closed_.load(std::memory_order_relaxed)) throw Closed(CloseReason::window_closed);
  // The end of input is deliberately not reported here: a polling loop that
  // sees no key simply goes on, and only a getch on nothing ends the run.
  return !keys_.empty();
}

int KeyQueue::getch() {
  if (serve_) return getch_served();
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] {
    return window_closed_.load(std::memory_order_relaxed) || !keys_.empty() || input_ended_;
  });
  // A closed window wins over keys still in the buffer: closing ends every
  // wait at once.
  if (window_closed_.load(std::memory_order_relaxed)) throw Closed(CloseReason::window_closed);
  if (keys_.empty()) throw Closed(CloseReason::input_ended);
  const int code = keys_.front();
  keys_.pop_front();
  return code;
}

void KeyQueue::sleep_ms(int ms) {
  if (serve_) return sleep_served(ms);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
  std::unique_lock lock(mutex_);
  const bool closed =
      cv_.wait_until(lock, deadline, [this] { return window_closed_.load(std::memory_order_relaxed); });
  if (closed) throw Closed(CloseReason::window_closed);
}

int KeyQueue::getch_served() {
  // The same order of checks as above: a closed window wins over keys.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (window_closed_.load(std::memory_order_relaxed)) throw Closed(CloseReason::window_closed);
      if (!keys_.empty()) {
        const int code = keys_.front();
        keys_.pop_front();
        return code;
      }
      if (input_ended_) throw Closed(CloseReason::input_ended);
    }
    serve_(kServeSliceMs);
  }
}

void KeyQueue::sleep_served(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
  for (;;) {
    if (window_closed()) throw Closed(CloseReason::window_closed);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    serve_(static_cast<int>(std::min<int64_t>(left.count(), kServeSliceMs)));
  }
}

bool KeyQueue::exhausted() {
  std::lock_guard lock(mutex_);
  return window_closed_.load(std::memory_order_relaxed) || (input_ended_ && keys_.empty());
}

size_t KeyQueue::pending() {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

}  // namespace platform
