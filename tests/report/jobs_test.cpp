// The report's worker threads: every entry is worked on once and handed on
// once, in order, whatever the number of jobs and however unevenly the
// entries take their time; a failed hand-on ends the run instead of
// leaving threads waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "report/jobs.h"

namespace {

struct Case {
  size_t count;
  int jobs;
};

TEST(RunInOrder, HandsEveryEntryOnOnceAndInOrder) {
  // Counts around the window (32 entries a thread) and jobs beyond the
  // count, so that slots are reused and threads run out of work.
  const Case cases[] = {{0, 1},  {0, 4},  {1, 8},    {7, 1},     {63, 2},
                        {64, 2}, {65, 2}, {1000, 3}, {3000, 15}, {5, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries, " << c.jobs << " jobs");
    std::mutex mutex;
    std::vector<size_t> handed;
    std::set<std::thread::id> threads;
    report::run_in_order<size_t>(
        c.count, c.jobs,
        [&](size_t i, size_t& slot) {
          // Entries that end out of order: every seventh one is slow.
          if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          slot = i * 3 + 1;
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        },
        [&](size_t i, size_t& slot) {
          EXPECT_EQ(slot, i * 3 + 1);
          handed.push_back(i);
        });
    ASSERT_EQ(handed.size(), c.count);
    for (size_t i = 0; i < handed.size(); ++i) ASSERT_EQ(handed[i], i);
    EXPECT_LE(threads.size(), static_cast<size_t>(std::max(c.jobs, 1)));
    if (c.jobs == 1) {
      EXPECT_TRUE(threads.empty() || *threads.begin() == std::this_thread::get_id());
    }
  }
}

TEST(RunInOrder, AFailedHandOnEndsTheRun) {
  // The workers run a window ahead of the failure and must not be left
  // waiting for room; the call returns by the exception.
  size_t worked = 0;
  std::mutex mutex;
  EXPECT_THROW(report::run_in_order<int>(
                   100000, 4,
                   [&](size_t, int& slot) {
                     slot = 1;
                     std::lock_guard lock(mutex);
                     ++worked;
                   },
                   [&](size_t i, int&) {
                     if (i == 10) throw std::runtime_error("cannot write");
                   }),
               std::runtime_error);
  EXPECT_LT(worked, 100000u);
}

// A failure in the work of one entry, on whichever thread, reaches the
// caller at that entry's turn, after every entry before it was handed on.
TEST(RunInOrder, AFailedWorkReachesTheCallerInItsTurn) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    std::vector<size_t> handed;
    EXPECT_THROW(report::run_in_order<int>(
                     5000, jobs,
                     [&](size_t i, int& slot) {
                       if (i == 700) throw std::bad_alloc();
                       slot = static_cast<int>(i);
                     },
                     [&](size_t i, int&) { handed.push_back(i); }),
                 std::bad_alloc);
    ASSERT_EQ(handed.size(), 700u);
    EXPECT_EQ(handed.back(), 699u);
  }
}

}  // namespace
