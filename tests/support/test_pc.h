#pragma once
// A whole PC for in-process tests: fonts from the system's console fonts,
// a key queue, virtual time, an optional status source, and the console's
// output captured as CP866 bytes.

#include <memory>
#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/pixels/font.h"
#include "platform/ports/port.h"

namespace testing_support {

// The system's console fonts, loaded once per test program.
const platform::Fonts& test_fonts();

struct TestPc {
  explicit TestPc(std::unique_ptr<platform::StatusSource> source = nullptr,
                  std::string screenshot_path = "");

  // Queues keys as typed: each byte of a CP866 string is one key.
  void type(const std::string& cp866_keys);

  // Starts graphics as both programs do: the driver detected, mode 2
  // (640x480 in 16 colours).
  void start_graphics();

  platform::KeyQueue keys;
  platform::VirtualClock clock;
  std::unique_ptr<platform::StatusSource> port;
  std::string console;  // every byte the console wrote, CP866
  platform::Pc pc;
};

}  // namespace testing_support
