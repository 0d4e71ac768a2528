// The key queue between the backend's thread and the flow's: order, the
// two ways of ending, and waits that another thread must be able to end.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/pc/keyboard.h"

namespace {

using platform::Closed;
using platform::CloseReason;
using platform::KeyQueue;

// The reason a call ended with Closed, or nothing if it returned.
template <class F>
std::optional<CloseReason> closed_reason(F&& call) {
  try {
    call();
  } catch (const Closed& e) {
    return e.reason();
  }
  return std::nullopt;
}

TEST(KeyQueue, KbhitLeavesKeysAndGetchTakesThemInOrder) {
  KeyQueue keys;
  EXPECT_FALSE(keys.kbhit());
  keys.push('a');
  keys.push_extended(0x48);
  keys.push(platform::kEnter);
  EXPECT_TRUE(keys.kbhit());
  EXPECT_TRUE(keys.kbhit());
  EXPECT_EQ(keys.pending(), 4u);
  EXPECT_EQ(keys.getch(), 'a');
  EXPECT_EQ(keys.getch(), 0);
  EXPECT_EQ(keys.getch(), 0x48);
  EXPECT_EQ(keys.getch(), 13);
  EXPECT_FALSE(keys.kbhit());
}

TEST(KeyQueue, EndOfInputDeliversTypedAheadKeysThenEndsGetch) {
  KeyQueue keys;
  keys.push('x');
  keys.push('y');
  keys.end_input();
  EXPECT_TRUE(keys.kbhit());
  EXPECT_FALSE(keys.exhausted());
  EXPECT_EQ(keys.getch(), 'x');
  EXPECT_EQ(keys.getch(), 'y');
  // A polling loop is never told about the end; only a getch on nothing is.
  EXPECT_EQ(closed_reason([&] { EXPECT_FALSE(keys.kbhit()); }), std::nullopt);
  EXPECT_TRUE(keys.exhausted());
  EXPECT_EQ(closed_reason([&] { keys.getch(); }), CloseReason::input_ended);
  EXPECT_EQ(closed_reason([&] { keys.getch(); }), CloseReason::input_ended);
  EXPECT_FALSE(keys.window_closed());
}

TEST(KeyQueue, ClosedWindowEndsEverythingEvenWithKeysWaiting) {
  KeyQueue keys;
  keys.push('a');
  keys.close_window();
  EXPECT_TRUE(keys.window_closed());
  EXPECT_TRUE(keys.exhausted());
  EXPECT_EQ(closed_reason([&] { keys.kbhit(); }), CloseReason::window_closed);
  EXPECT_EQ(closed_reason([&] { keys.getch(); }), CloseReason::window_closed);
  EXPECT_EQ(closed_reason([&] { keys.sleep_ms(0); }), CloseReason::window_closed);
  // Closing wins over an input that has also ended.
  keys.end_input();
  EXPECT_EQ(closed_reason([&] { keys.getch(); }), CloseReason::window_closed);
}

// A getch blocked on the flow's thread must be ended by each of the three
// events another thread can cause.
TEST(KeyQueue, BlockedGetchWakesForKeyCloseAndEndOfInput) {
  struct Case {
    const char* name;
    void (*event)(KeyQueue&);
    std::optional<CloseReason> expected;
  };
  const Case cases[] = {
      {"key", [](KeyQueue& k) { k.push('k'); }, std::nullopt},
      {"close", [](KeyQueue& k) { k.close_window(); }, CloseReason::window_closed},
      {"end", [](KeyQueue& k) { k.end_input(); }, CloseReason::input_ended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyQueue keys;
    int got = -1;
    std::optional<CloseReason> reason;
    std::thread flow([&] { reason = closed_reason([&] { got = keys.getch(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.event(keys);
    flow.join();
    EXPECT_EQ(reason, c.expected);
    if (!c.expected) {
      EXPECT_EQ(got, 'k');
    }
  }
}

TEST(KeyQueue, SleepEndsEarlyWhenTheWindowCloses) {
  KeyQueue keys;
  const auto start = std::chrono::steady_clock::now();
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    keys.close_window();
  });
  const auto reason = closed_reason([&] { keys.sleep_ms(60'000); });
  closer.join();
  EXPECT_EQ(reason, CloseReason::window_closed);
  // Far below the minute asked for: the close, not the timeout, ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(KeyQueue, SleepIgnoresKeysAndEndOfInput) {
  KeyQueue keys;
  std::thread typist([&] {
    keys.push('a');
    keys.end_input();
  });
  const auto start = std::chrono::steady_clock::now();
  keys.sleep_ms(30);
  typist.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(keys.getch(), 'a');
  keys.sleep_ms(0);
  keys.sleep_ms(-5);
}

// An extended key is two codes; a key pushed by another thread must never
// land between them.
TEST(KeyQueue, ExtendedKeysStayWholeUnderConcurrentPushes) {
  KeyQueue keys;
  constexpr int kEach = 2000;
  std::thread arrows([&] {
    for (int i = 0; i < kEach; ++i) keys.push_extended(0x48);
  });
  std::thread letters([&] {
    for (int i = 0; i < kEach; ++i) keys.push('a');
  });
  int zeros = 0;
  for (int taken = 0; taken < 3 * kEach; ++taken) {
    const int code = keys.getch();
    if (code == 0) {
      ++zeros;
      ASSERT_EQ(keys.getch(), 0x48) << "after extended key " << zeros;
      ++taken;
    } else {
      ASSERT_EQ(code, 'a');
    }
  }
  arrows.join();
  letters.join();
  EXPECT_EQ(zeros, kEach);
  EXPECT_FALSE(keys.kbhit());
}

}  // namespace
