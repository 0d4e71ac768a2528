// Virtual time moves by exactly what the flow waits; real time really waits
// and still gives way to a closed window.

#include <gtest/gtest.h>

#include <thread>

#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"

namespace {

TEST(VirtualClock, DelayAdvancesByExactlyTheMilliseconds) {
  platform::KeyQueue keys;
  platform::VirtualClock clock;
  EXPECT_TRUE(clock.is_virtual());
  EXPECT_EQ(clock.now_ns(), 0);
  clock.delay_ms(100, keys);
  EXPECT_EQ(clock.now_ns(), 100'000'000);
  clock.delay_ms(1, keys);
  clock.delay_ms(0, keys);
  clock.delay_ms(-7, keys);  // a negative wait is no wait, not time going back
  EXPECT_EQ(clock.now_ns(), 101'000'000);
  clock.advance_ns(977'000);
  EXPECT_EQ(clock.now_ns(), 101'977'000);
  // Long runs of delays do not drift or overflow.
  for (int i = 0; i < 100'000; ++i) clock.delay_ms(100, keys);
  EXPECT_EQ(clock.now_ns(), 101'977'000 + 10'000'000'000'000LL);
}

TEST(VirtualClock, DelayEndsTheFlowOnceTheWindowIsClosed) {
  platform::KeyQueue keys;
  platform::VirtualClock clock;
  keys.close_window();
  EXPECT_THROW(clock.delay_ms(100, keys), platform::Closed);
  EXPECT_EQ(clock.now_ns(), 0);
}

TEST(RealClock, DelayWaitsAtLeastTheTimeAndEndsOnClose) {
  platform::KeyQueue keys;
  platform::RealClock clock;
  EXPECT_FALSE(clock.is_virtual());
  const int64_t start = clock.now_ns();
  EXPECT_GE(start, 0);
  clock.delay_ms(25, keys);
  EXPECT_GE(clock.now_ns() - start, 25'000'000);

  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    keys.close_window();
  });
  const int64_t before = clock.now_ns();
  EXPECT_THROW(clock.delay_ms(60'000, keys), platform::Closed);
  closer.join();
  EXPECT_LT(clock.now_ns() - before, 30'000'000'000LL);
}

}  // namespace
