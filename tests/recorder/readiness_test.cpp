// The readiness screen as a state machine in virtual time: the pulse line
// is a script of the read count, keys are typed ahead or arrive at a given
// read, and at every read the test notes what the screen shows (the text,
// the disc, both or nothing), so that each case checks the whole sequence
// of screens the operator saw, not only the last one.

#include "recorder/readiness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/ports/port.h"
#include "sensor/wiring.h"
#include "tests/support/test_pc.h"

namespace {

using recorder::Readiness;

constexpr uint8_t kHigh = sensor::kPulseBit;
constexpr uint8_t kLow = 0;

// What the screen shows at one moment.
enum class Shown { nothing, text, disc, both };

const char* name_of(Shown s) {
  switch (s) {
    case Shown::nothing: return "nothing";
    case Shown::text: return "text";
    case Shown::disc: return "disc";
    case Shown::both: return "both";
  }
  return "?";
}

// The text's top-left cell is the top row of a 'P', set in every 8x8 font;
// the disc's centre is solid.
Shown shown(const platform::Display& display) {
  return display.inspect([](const platform::Display::State& s) {
    bool text = false;
    for (int y = 239; y < 239 + 32 && !text; ++y) {
      for (int x = 20; x < 20 + 18 * 32; ++x) {
        if (s.graphics.at(x, y) == platform::kGreen) {
          text = true;
          break;
        }
      }
    }
    const bool disc = s.graphics.at(523, 54) == platform::kRed;
    return text ? (disc ? Shown::both : Shown::text) : (disc ? Shown::disc : Shown::nothing);
  });
}

struct Script {
  std::function<bool(uint64_t)> high;       // the pulse line at read n
  std::map<uint64_t, std::string> keys_at;  // keys that arrive during read n
  platform::KeyQueue* keys = nullptr;
  const platform::Display* display = nullptr;
  std::vector<Shown> history;         // distinct screens in order, sampled at each read
  std::optional<uint64_t> end_after;  // the read after whose keys the input ends
};

constexpr uint64_t kMostReads = 1'000'000;

struct Outcome {
  Readiness result = Readiness::end;
  bool closed = false;  // the input ended while the screen waited for a key
  uint64_t reads = 0;
  int64_t elapsed_ms = 0;
  int16_t ch = 0;
  std::vector<Shown> history;
  Shown last = Shown::nothing;
};

Outcome run_readiness(std::function<bool(uint64_t)> high, std::map<uint64_t, std::string> keys_at,
                      bool end_input = false) {
  auto script = std::make_shared<Script>();
  script->high = std::move(high);
  script->keys_at = std::move(keys_at);
  auto source = std::make_unique<platform::ScriptedSource>([script](uint64_t n) -> uint8_t {
    const Shown now = shown(*script->display);
    if (script->history.empty() || script->history.back() != now) script->history.push_back(now);
    if (auto it = script->keys_at.find(n); it != script->keys_at.end()) {
      for (unsigned char c : it->second) script->keys->push(c);
    }
    if (script->end_after && n == *script->end_after) script->keys->end_input();
    // A screen that never ends would hang the test: close it instead, far
    // past any case's decision.
    if (n == kMostReads) script->keys->close_window();
    return script->high(n) ? kHigh : kLow;
  });
  platform::ScriptedSource* scripted = source.get();
  testing_support::TestPc t(std::move(source));
  script->keys = &t.keys;
  script->display = &t.pc.display();
  // The input ends after its last key, as a script's does.
  if (end_input) {
    if (script->keys_at.empty()) {
      t.keys.end_input();
    } else {
      script->end_after = script->keys_at.rbegin()->first;
    }
  }
  t.start_graphics();

  Outcome run;
  try {
    run.result = recorder::readiness(t.pc, run.ch);
  } catch (const platform::Closed&) {
    run.closed = true;
  }
  run.reads = scripted->reads();
  run.elapsed_ms = t.clock.now_ns() / 1'000'000;
  run.history = script->history;
  run.last = shown(t.pc.display());
  return run;
}

std::string describe(const std::vector<Shown>& h) {
  std::string s;
  for (Shown x : h) s += std::string(s.empty() ? "" : " > ") + name_of(x);
  return s;
}

bool always_high(uint64_t) { return true; }
bool always_low(uint64_t) { return false; }

const std::string kEnterKey(1, static_cast<char>(platform::kEnter));
const std::string kEscKey(1, static_cast<char>(platform::kEsc));

struct Case {
  const char* name;
  std::function<bool(uint64_t)> high;
  std::map<uint64_t, std::string> keys_at;
  Readiness result;
  uint64_t reads;  // port reads until the decision
  int64_t elapsed_ms;
  std::vector<Shown> history;  // at the reads
  Shown last;                  // when the screen decided
};

class ReadinessTable : public testing::TestWithParam<Case> {};

TEST_P(ReadinessTable, DecidesAndDrawsAsThePulseAndKeysSay) {
  const Case& c = GetParam();
  const Outcome run = run_readiness(c.high, c.keys_at);
  EXPECT_FALSE(run.closed);
  EXPECT_EQ(run.result, c.result);
  EXPECT_EQ(run.reads, c.reads);
  EXPECT_EQ(run.elapsed_ms, c.elapsed_ms);
  EXPECT_EQ(describe(run.history), describe(c.history));
  EXPECT_EQ(name_of(run.last), std::string(name_of(c.last)));
}

// Keys that arrive "at read n" are there when the loop next looks, right
// after that read.
// Each case is one row of the table, which clang-format would break into one value a line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadinessTable,
    testing::Values(
        // A line that stays high: only the text, never the disc, no pause.
        Case{"high_enter", always_high, {{0, kEnterKey}}, Readiness::record, 1, 0,
             {Shown::nothing}, Shown::text},
        Case{"high_esc", always_high, {{7, kEscKey}}, Readiness::end, 8, 0,
             {Shown::nothing, Shown::text}, Shown::text},
        // Other keys are dropped in the key choice, and while it lasts the
        // line is not read again: the screen stands still.
        Case{"high_other_keys_then_enter", always_high, {{3, "x q" + kEnterKey}},
             Readiness::record, 4, 0, {Shown::nothing, Shown::text}, Shown::text},
        Case{"high_other_keys_then_esc", always_high, {{3, std::string("\0\x3b", 2) + "a" + kEscKey}},
             Readiness::end, 4, 0, {Shown::nothing, Shown::text}, Shown::text},
        // A line that stays low: only the disc, one read and one 100 ms
        // pause per drawing, never the text. Each test of the line is a
        // read of its own, so read 0 is the high state's test, read 1 the
        // first of the low state, and the key at read n is seen after n
        // drawings of the disc, n - 1 of them followed by a pause.
        Case{"low_enter", always_low, {{9, kEnterKey}}, Readiness::record, 10, 800,
             {Shown::nothing, Shown::disc}, Shown::disc},
        Case{"low_other_key", always_low, {{4, "x" + kEnterKey}}, Readiness::end, 5, 300,
             {Shown::nothing, Shown::disc}, Shown::disc},
        Case{"low_esc", always_low, {{2, kEscKey}}, Readiness::end, 3, 100,
             {Shown::nothing, Shown::disc}, Shown::disc},
        // A pulse: the text from the first high read, the disc joins it
        // while low, the rise clears both and the text returns at once.
        Case{"pulse_high_first", [](uint64_t n) { return n < 5 || n >= 10; }, {{12, kEnterKey}},
             Readiness::record, 13, 400,
             {Shown::nothing, Shown::text, Shown::both, Shown::nothing, Shown::text}, Shown::text},
        // Before the line first reads high only the disc is shown.
        Case{"pulse_low_first", [](uint64_t n) { return n >= 3; }, {{4, kEscKey}},
             Readiness::end, 5, 200, {Shown::nothing, Shown::disc, Shown::nothing}, Shown::text}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
// clang-format on

// The key choice waits for ENTER or ESC however long it takes: with no
// further key it waits in getch (here the input ends) and never looks at
// the line again.
TEST(Readiness, KeyChoiceWaitsWithoutReadingTheLine) {
  const Outcome run = run_readiness(always_high, {{2, "xyz"}}, /*end_input=*/true);
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(run.reads, 3u);
  EXPECT_EQ(run.last, Shown::text);
}

// When the input has ended and no key is left, none can come: the screen
// ends the run as a closed window does, whatever the line does, instead of
// polling for ever.
TEST(Readiness, TheEndOfTheInputEndsTheScreen) {
  const std::function<bool(uint64_t)> lines[] = {always_high, always_low,
                                                 [](uint64_t n) { return n % 400 < 130; }};
  for (const auto& high : lines) {
    const Outcome run = run_readiness(high, {}, /*end_input=*/true);
    EXPECT_TRUE(run.closed);
    EXPECT_LE(run.reads, 2u);
  }
  // Keys typed ahead are still taken first.
  const Outcome typed = run_readiness(always_low, {{0, kEnterKey}}, /*end_input=*/true);
  EXPECT_FALSE(typed.closed);
  EXPECT_EQ(typed.result, Readiness::record);
}

// The text is green, at x = 20 and y = 239, in 32x32 characters.
TEST(Readiness, TextStandsWhereAndHowItShould) {
  auto source = std::make_unique<platform::ScriptedSource>([](uint64_t) { return kHigh; });
  testing_support::TestPc t(std::move(source));
  t.start_graphics();
  t.keys.push(platform::kEnter);
  int16_t ch = 0;
  ASSERT_EQ(recorder::readiness(t.pc, ch), Readiness::record);
  EXPECT_EQ(ch, platform::kEnter);
  t.pc.display().inspect([](const platform::Display::State& s) {
    int left = 640, right = -1, top = 480, bottom = -1;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const uint8_t c = s.graphics.at(x, y);
        if (c == 0) continue;
        EXPECT_EQ(c, platform::kGreen) << "at " << x << ", " << y;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    // 'P' begins in the glyph's first column and row; the box of the
    // 18 characters is 576x32, with the glyphs' empty last row and column.
    EXPECT_EQ(left, 20);
    EXPECT_EQ(top, 239);
    EXPECT_LE(right, 20 + 576 - 1);
    EXPECT_LE(bottom, 239 + 32 - 1);
    EXPECT_GT(right, 20 + 17 * 32);
    return 0;
  });
}

// The disc is red, solid, of radius 25 around (523, 54).
TEST(Readiness, DiscStandsWhereAndHowItShould) {
  auto source = std::make_unique<platform::ScriptedSource>([](uint64_t) { return kLow; });
  testing_support::TestPc t(std::move(source));
  t.start_graphics();
  t.keys.push(platform::kEnter);
  int16_t ch = 0;
  ASSERT_EQ(recorder::readiness(t.pc, ch), Readiness::record);
  t.pc.display().inspect([](const platform::Display::State& s) {
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const uint8_t c = s.graphics.at(x, y);
        const int dx = x - 523, dy = y - 54;
        const int d2 = dx * dx + dy * dy;
        if (d2 <= 24 * 24) {
          EXPECT_EQ(c, platform::kRed) << "at " << x << ", " << y;
        } else if (d2 > 26 * 26) {
          EXPECT_EQ(c, 0) << "at " << x << ", " << y;
        }
      }
    }
    return 0;
  });
}

}  // namespace
