#include "tests/support/test_pc.h"

#include <utility>

namespace testing_support {

const platform::Fonts& test_fonts() {
  static const platform::Fonts fonts = platform::load_fonts(platform::kDefaultFontDir);
  return fonts;
}

namespace {

std::unique_ptr<platform::StatusSource> or_idle(std::unique_ptr<platform::StatusSource> source) {
  return source ? std::move(source) : std::make_unique<platform::IdleSource>();
}

platform::PcHooks hooks_for(TestPc& t, std::string screenshot_path) {
  platform::PcHooks hooks;
  hooks.console_mirror = [&t](std::string_view bytes) { t.console.append(bytes); };
  hooks.screenshot_path = std::move(screenshot_path);
  return hooks;
}

}  // namespace

TestPc::TestPc(std::unique_ptr<platform::StatusSource> source, std::string screenshot_path)
    : TestPcPort{or_idle(std::move(source))},
      OffscreenPc(test_fonts(), *port, hooks_for(*this, std::move(screenshot_path))) {}

void TestPc::type(const std::string& cp866_keys) {
  for (unsigned char c : cp866_keys) keys.push(c);
}

}  // namespace testing_support
