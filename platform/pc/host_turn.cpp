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
}  // namespace

void host_turn(int ms) {
  if (server()) {
    server()(ms);
  } else if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void serve_host_turns_with(std::function<void(int ms)> serve) { server() = std::move(serve); }

}  // namespace platform
