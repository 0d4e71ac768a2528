// The beats of a strap's measurements, apart from any bus or page: what
// each kind of measurement leaves for the recording, the ends after a
// silence, and how often a changing skin contact is told. The time is the
// test's own.

#include "sensor/ble/strap_beats.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using sensor::BeatWait;
using sensor::ble::strap_disconnected;
using sensor::ble::StrapBeats;

// Feeds raw measurement bytes to a StrapBeats and checks what the recording gets back: intervals
// and ends from take and next, counts of what was dropped or kept, and contact changes from
// contact_news. Calls that depend on time are handed a made-up time in nanoseconds, so that
// seconds of silence pass without waiting. start sets the moment from which silence is measured
// and drops queued intervals; end gives the reason that next reports once the queue is empty.
constexpr int64_t kStart_ns = 1'000'000'000;
constexpr int64_t kMs = 1'000'000;

// The intervals that the recording takes, until there are none.
std::vector<int> take_all(StrapBeats& beats, int64_t now_ns) {
  std::vector<int> taken;
  while (const auto w = beats.take(now_ns)) {
    // Anything other than a beat, such as an end, also stops the loop, so that its rr_ms is not
    // counted as an interval.
    if (w->kind != BeatWait::Kind::beat) break;
    taken.push_back(w->rr_ms);
  }
  return taken;
}

TEST(StrapBeats, TakesEachKindOfMeasurement) {
  struct Case {
    const char* what;
    // Flags, then the rate in one byte, then the intervals in 1/1024 s, low byte first: 0x00, 0x04
    // is 1024, or 1000 ms.
    std::vector<uint8_t> value;
    std::vector<int> rr_ms;
    uint64_t malformed;
    uint64_t too_short;
    // Intervals that match the rate sent with them. The bytes 0x00, 0x03 are 768/1024 s, or 750
    // ms: at a rate of 80 this counts, as 60000 / 80 is 750, but at 75 it does not, as 60000 / 75
    // is 800.
    uint64_t following_rate;
    std::optional<bool> contact_told;  // lost, when a change is told
  };
  // clang-format off
  const Case cases[] = {
      {"empty", {}, {}, 1, 0, 0, {}},
      {"RR announced, one byte of it", {0x10, 70, 0x00}, {}, 1, 0, 0, {}},
      {"contact lost", {0x14, 70, 0x00, 0x03}, {750}, 0, 0, 0, true},
      {"contact detected, as at the start", {0x16, 70, 0x00, 0x03}, {750}, 0, 0, 0, {}},
      {"no RR", {0x00, 72}, {}, 0, 0, 0, {}},
      {"2/1024 s: 2 ms is too short", {0x10, 70, 0x02, 0x00}, {}, 0, 1, 0, {}},
      {"3/1024 s: 3 ms is kept", {0x10, 70, 0x03, 0x00}, {3}, 0, 0, 0, {}},
      {"too short between two", {0x10, 70, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02}, {1000, 500}, 0, 1, 0, {}},
      {"normal, 768/1024 s", {0x10, 75, 0x00, 0x03}, {750}, 0, 0, 0, {}},
      {"made up from a rate of 80", {0x10, 80, 0x00, 0x03}, {750}, 0, 0, 1, {}},
      {"odd byte after the RR", {0x10, 80, 0x00, 0x03, 0x07}, {750}, 0, 0, 1, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrapBeats beats;
    beats.start(kStart_ns);
    beats.take_value(c.value);
    // Asked before take_all, which empties the queue. A measurement whose intervals were all
    // dropped leaves nothing ready.
    EXPECT_EQ(beats.ready(), !c.rr_ms.empty());
    EXPECT_EQ(take_all(beats, kStart_ns), c.rr_ms);
    EXPECT_EQ(beats.malformed(), c.malformed);
    EXPECT_EQ(beats.too_short(), c.too_short);
    EXPECT_EQ(beats.taken(), c.rr_ms.size());
    EXPECT_EQ(beats.taken_following_rate(), c.following_rate);
    const auto news = beats.contact_news(kStart_ns);
    // Stops the test unless both have a value or neither has, so contact_told can be read wherever
    // there is news.
    ASSERT_EQ(news.has_value(), c.contact_told.has_value());
    if (news) {
      EXPECT_EQ(news->lost, *c.contact_told);
      EXPECT_EQ(news->changes, 1u);
    }
    // A new start counts again, and drops what was not taken.
    beats.take_value(c.value);
    beats.start(kStart_ns);
    EXPECT_FALSE(beats.ready());
    EXPECT_EQ(beats.malformed() + beats.too_short() + beats.taken(), 0u);
  }
}

TEST(StrapBeats, EndsAfterFiveSecondsWithoutAnInterval) {
  const std::vector<uint8_t> no_rr = {0x00, 72};
  const std::vector<uint8_t> one_rr = {0x10, 72, 0x00, 0x04};
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> values;
    const char* screen;
    const char* text;
  };
  const Case cases[] = {
      {"nothing came",
       {},
       "Пульсометр молчит: нет интервалов RR в течение 5 с",
       "the strap is silent: no RR interval for 5 s"},
      {"a heart rate without RR",
       {no_rr, no_rr},
       "Пульсометр передаёт частоту пульса, но не интервалы RR: для записи нужен пульсометр, "
       "передающий интервалы RR",
       "the strap sends its heart rate but no RR intervals; recording needs a strap that sends RR "
       "intervals"},
      // One interval, even before the start, shows that the strap can send them.
      {"RR once, then none",
       {one_rr, no_rr},
       "Пульсометр молчит: нет интервалов RR в течение 5 с",
       "the strap is silent: no RR interval for 5 s"},
      {"only damaged measurements",
       {{0x10, 72, 0x00}},
       "Пульсометр молчит: нет интервалов RR в течение 5 с",
       "the strap is silent: no RR interval for 5 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrapBeats beats;
    // The values go in before start, which drops a queued interval but must remember that one
    // came: otherwise the third case would end with the message for a strap that sends no RR.
    for (const auto& value : c.values) beats.take_value(value);
    beats.start(kStart_ns);
    const int64_t end_ns = kStart_ns + sensor::ble::kStrapSilence_ns;
    // The limit itself still counts as waiting; the end comes one nanosecond later.
    EXPECT_EQ(beats.next(end_ns).kind, BeatWait::Kind::waiting);
    const BeatWait w = beats.next(end_ns + 1);
    ASSERT_EQ(w.kind, BeatWait::Kind::ended);
    EXPECT_EQ(w.why.screen, c.screen);
    EXPECT_EQ(w.why.text, c.text);
    // The silence is the recording's; the strap itself may still come back.
    EXPECT_FALSE(beats.gone());
  }
}

TEST(StrapBeats, EachIntervalTakenStartsTheSilenceAgain) {
  StrapBeats beats;
  beats.start(kStart_ns);
  beats.take_value(std::vector<uint8_t>{0x10, 72, 0x00, 0x04});
  // The interval is taken 4 s after the start. Were the silence still measured from the start, it
  // would end just after 5 s; measured from the taking, the recording still waits at 9 s.
  const int64_t taken_ns = kStart_ns + 4000 * kMs;
  EXPECT_EQ(beats.next(taken_ns).kind, BeatWait::Kind::beat);
  EXPECT_EQ(beats.next(taken_ns + sensor::ble::kStrapSilence_ns).kind, BeatWait::Kind::waiting);
  EXPECT_EQ(beats.next(taken_ns + sensor::ble::kStrapSilence_ns + 1).kind, BeatWait::Kind::ended);
}

TEST(StrapBeats, GivesTheIntervalsThatCameBeforeTheStrapWent) {
  StrapBeats beats;
  beats.start(kStart_ns);
  beats.take_value(std::vector<uint8_t>{0x10, 72, 0x00, 0x04, 0x00, 0x03});
  beats.end(strap_disconnected());
  // The first reason stands: a later end must not replace it, as the checks of the screen text
  // below show.
  beats.end(base::Error::on_screen("другое", "another end"));
  // The strap counts as gone at once, even while its two intervals are still queued.
  ASSERT_TRUE(beats.gone());
  EXPECT_EQ(beats.gone()->why.screen, "Пульсометр отключился");
  EXPECT_EQ(take_all(beats, kStart_ns), (std::vector<int>{1000, 750}));
  const BeatWait w = beats.next(kStart_ns);
  ASSERT_EQ(w.kind, BeatWait::Kind::ended);
  EXPECT_EQ(w.why.screen, "Пульсометр отключился");
  EXPECT_EQ(w.why.text, "the strap disconnected (out of reach, or its battery is flat)");
  // An end counts as ready too: the queue is empty by now, but next still has the reason to give.
  EXPECT_TRUE(beats.ready());
}

TEST(StrapBeats, TellsAContactChangeAtOnceAndThenAtMostEveryFiveSeconds) {
  // Flag 0x04 says that the strap can sense contact, and 0x06 adds that it has it. Neither
  // announces RR, so contact is followed even in measurements without intervals.
  const std::vector<uint8_t> lost = {0x04, 72};
  const std::vector<uint8_t> detected = {0x06, 72};
  const int64_t every_ns = int64_t{sensor::BeatSource::kContactReport_ms} * kMs;
  StrapBeats beats;
  beats.start(kStart_ns);
  EXPECT_FALSE(beats.contact_news(kStart_ns));

  beats.take_value(lost);
  beats.take_value(lost);  // no change
  auto news = beats.contact_news(kStart_ns);
  ASSERT_TRUE(news);
  EXPECT_TRUE(news->lost);
  EXPECT_EQ(news->changes, 1u);
  // Asking hands the news over, so the same change is not told twice.
  EXPECT_FALSE(beats.contact_news(kStart_ns));

  // Back, lost and back again: told as one, when its turn comes.
  beats.take_value(detected);
  beats.take_value(lost);
  beats.take_value(detected);
  EXPECT_FALSE(beats.contact_news(kStart_ns + 80 * kMs));
  EXPECT_FALSE(beats.contact_news(kStart_ns + every_ns - 1));
  // Here the limit is inclusive: news is held back one nanosecond before the full interval since
  // the last report and told exactly on it.
  news = beats.contact_news(kStart_ns + every_ns);
  ASSERT_TRUE(news);
  EXPECT_FALSE(news->lost);
  // Each flip since the last report counts, though the contact ends up the opposite of what was
  // last told; lost gives the latest state.
  EXPECT_EQ(news->changes, 3u);

  // A change after a long quiet is told at once.
  beats.take_value(lost);
  news = beats.contact_news(kStart_ns + 3 * every_ns);
  ASSERT_TRUE(news);
  EXPECT_TRUE(news->lost);
  // The count began again after the last report, so the three earlier changes are not added.
  EXPECT_EQ(news->changes, 1u);
}

}  // namespace
