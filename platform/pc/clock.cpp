// The two time bases. Real time waits through the key queue, so that a
// closed window cuts a delay short; virtual time only moves the counter,
// which makes scripted runs both fast and exactly repeatable.

#include "platform/pc/clock.h"

#include <chrono>

#include "platform/pc/keyboard.h"

namespace platform {

namespace {
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RealClock::RealClock() : origin_ns_(steady_ns()) {}

int64_t RealClock::now_ns() { return steady_ns() - origin_ns_; }

void RealClock::delay_ms(int ms, KeyQueue& keys) { keys.sleep_ms(ms); }

void VirtualClock::delay_ms(int ms, KeyQueue& keys) {
  // No time passes for anyone else, but a closed window must still end the
  // flow at its next wait, exactly as a real delay would.
  if (keys.window_closed()) throw Closed(CloseReason::window_closed);
  if (ms > 0) advance_ns(static_cast<int64_t>(ms) * 1'000'000);
}

}  // namespace platform
