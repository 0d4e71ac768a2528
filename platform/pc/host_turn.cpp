// The host's turns (see host_turn.h). One backend serves them at a time,
// from the thread of the flow that asks for them.

#include "platform/pc/host_turn.h"

#include <chrono>
#include <thread>
#include <utility>

namespace platform {

namespace {
std::function<void(int)>& server() {
  static std::function<void(int)> serve;
  return serve;
}

// A turn at least this often: the page then paints at more than 30 frames
// a second.
constexpr auto kTurnEvery = std::chrono::milliseconds(30);
std::chrono::steady_clock::time_point last_turn;
}  // namespace

void host_turn(int ms) {
  if (server()) {
    server()(ms);
    last_turn = std::chrono::steady_clock::now();
  } else if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void host_turn_if_due() {
  if (server() && std::chrono::steady_clock::now() - last_turn >= kTurnEvery) host_turn(0);
}

void serve_host_turns_with(std::function<void(int ms)> serve) { server() = std::move(serve); }

}  // namespace platform
