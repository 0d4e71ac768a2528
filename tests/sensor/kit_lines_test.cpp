// The serial kits' line reader: which lines are beats, which are counted as
// neither form, and how a line cut by the start of the reading or by the
// pieces the port hands over is read.

#include "sensor/serial/kit_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensor/serial/pulse_line.h"

namespace {

using sensor::KitLineCounts;
using sensor::KitLineReader;

std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(KitLines, ReadsBothFormsAndCountsEveryOtherLine) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<long> intervals;
    KitLineCounts counts;
  };
  const Case cases[] = {
      {"the visualizer's lines",
       "S512\r\nS-3\r\nB72\r\nQ833\r\nS500\r\nB71\r\nQ845\r\n",
       {833, 845},
       {.beats = 2, .samples = 3, .rates = 2, .unreadable = 0}},
      {"plain lines, any line end, blanks and spaces",
       "812\n  790 \r\n\r\n\t801\r\r",
       {812, 790, 801},
       {.beats = 3}},
      {"as sent, whatever the range", "Q0\nQ-5\n40000\n007\n", {0, -5, 40000, 7}, {.beats = 4}},
      {"more digits than any record", "Q123456789012345678901234\n", {99'999'999}, {.beats = 1}},
      {"neither form",
       "Heart beat!\nIBI: 812\nQ\nS\n-\n8 12\nq800\nQ8x\n\xFE\xFF\nA800\n",
       {},
       {.unreadable = 10}},
      {"a line too long, even without its end",
       std::string(41, '1') + "\n" + std::string(500, '\x80'),
       {},
       {.unreadable = 2}},
      {"a line of 40 bytes", std::string(36, ' ') + "Q800\n", {800}, {.beats = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitLineReader reader;
    std::vector<long> intervals;
    reader.read(bytes(c.text), intervals);
    EXPECT_EQ(intervals, c.intervals);
    EXPECT_EQ(reader.counts().beats, c.counts.beats);
    EXPECT_EQ(reader.counts().samples, c.counts.samples);
    EXPECT_EQ(reader.counts().rates, c.counts.rates);
    EXPECT_EQ(reader.counts().unreadable, c.counts.unreadable);
  }
}

TEST(KitLines, ALineSplitAcrossReadsIsOneLine) {
  const std::string text = "S512\r\nB72\r\nQ833\r\n700\n";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    KitLineReader reader;
    std::vector<long> intervals;
    reader.read(bytes(text.substr(0, cut)), intervals);
    reader.read(bytes(text.substr(cut)), intervals);
    EXPECT_EQ(intervals, (std::vector<long>{833, 700}));
    EXPECT_EQ(reader.counts().unreadable, 0u);
  }
}

// What a board sends while it starts up is dropped; the line that was cut
// by the end of the dropping is not taken for a line of its own.
TEST(KitLines, DroppedBytesLeaveNoHalfLine) {
  struct Case {
    const char* what;
    std::string dropped, read;
    std::vector<long> intervals;
    uint64_t unreadable;
  };
  const Case cases[] = {
      {"dropped up to a line end", "Q800\r\nQ8", "00\r\nQ900\r\n", {900}, 0},
      {"dropped whole lines", "Q800\r\n", "Q700\r\n", {700}, 0},
      {"dropped a line's start, then noise without line ends", "Q8", std::string(100, '\x80'), {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitLineReader reader;
    std::vector<long> intervals;
    reader.drop(bytes(c.dropped));
    reader.read(bytes(c.read), intervals);
    EXPECT_EQ(intervals, c.intervals);
    EXPECT_EQ(reader.counts().unreadable, c.unreadable);
  }
}

TEST(KitLines, CountsStartAgainWhenReset) {
  KitLineReader reader;
  std::vector<long> intervals;
  reader.read(bytes("noise\nQ800\nQ9"), intervals);
  reader.reset_counts();
  reader.read(bytes("00\n"), intervals);
  EXPECT_EQ(intervals, (std::vector<long>{800, 900}));
  EXPECT_EQ(reader.counts().beats, 1u);
  EXPECT_EQ(reader.counts().unreadable, 0u);
}

// The readiness screen's pulse from the beats: a third of each high, one
// beat after the other, at most two behind, none that no record holds.
TEST(PulseLine, PlaysTheBeatsAThirdHigh) {
  constexpr int64_t ms = 1'000'000;
  constexpr int64_t t0 = 5000 * ms;  // after a pause, a beat starts when it is read
  sensor::PulseLine line;
  EXPECT_FALSE(line.high(0));
  line.add(2);      // too short for a record: not played
  line.add(40000);  // too long
  EXPECT_FALSE(line.high(t0));
  line.add(900);
  line.add(600);
  line.add(300);               // three waiting: the oldest is dropped
  EXPECT_TRUE(line.high(t0));  // 600 starts now
  EXPECT_TRUE(line.high(t0 + 199 * ms));
  EXPECT_FALSE(line.high(t0 + 200 * ms));  // after its third
  EXPECT_TRUE(line.high(t0 + 600 * ms));   // 300 follows without a gap
  EXPECT_TRUE(line.high(t0 + 699 * ms));
  EXPECT_FALSE(line.high(t0 + 700 * ms));
  EXPECT_FALSE(line.high(t0 + 5000 * ms));  // nothing left
}

}  // namespace
