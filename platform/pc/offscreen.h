#pragma once
// A PC that no backend shows: its own key queue and virtual time, so that
// nothing it does waits on the world outside. The report draws its pictures
// on one, and the tests and the benchmarks run the programs' screens on it.

#include <utility>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"

namespace platform {

struct OffscreenPc {
  explicit OffscreenPc(const Fonts& fonts, PcHooks hooks = {}) : pc(fonts, keys, clock, std::move(hooks)) {}
  OffscreenPc(const Fonts& fonts, StatusSource& port, PcHooks hooks = {})
      : pc(fonts, keys, clock, port, std::move(hooks)) {}

  // Starts graphics as both programs do: 640x480 in 16 colours.
  void start_graphics() { pc.initgraph(); }

  KeyQueue keys;
  VirtualClock clock;
  Pc pc;
};

}  // namespace platform
