#pragma once
// A whole PC for in-process tests: an off-screen PC with the system's
// console fonts, virtual time, an optional status source, and the console's
// output captured as CP866 bytes.

#include <memory>
#include <string>

#include "platform/pc/offscreen.h"
#include "platform/pixels/font.h"
#include "platform/ports/port.h"

namespace testing_support {

// The system's console fonts, loaded once per test program.
const platform::Fonts& test_fonts();

// The status source a TestPc reads, made before the PC that reads it.
struct TestPcPort {
  std::unique_ptr<platform::StatusSource> port;
};

// keys, clock and pc come from the off-screen PC; without a source the
// port is an idle one.
struct TestPc : TestPcPort, platform::OffscreenPc {
  explicit TestPc(std::unique_ptr<platform::StatusSource> source = nullptr, std::string screenshot_path = "");

  // Queues keys as typed: each byte of a CP866 string is one key.
  void type(const std::string& cp866_keys);

  std::string console;  // every byte the console wrote, CP866
};

}  // namespace testing_support
