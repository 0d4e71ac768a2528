#pragma once
// The report's worker threads: started once per run, they take the entries
// one at a time from a shared counter, and the calling thread hands each
// result on in the entries' order as soon as it and every one before it
// are done.
//
// Starting threads once matters more than it seems: a thread's first
// allocations make it a heap arena of its own, and the arena's pages are
// handed back to the kernel when the thread ends. Each hand-back makes the
// kernel flush the address translations of every CPU that runs one of the
// process's threads, which on a busy machine costs more than the records'
// own work. Threads that live for the whole run pay that once.
//
// At most `window` results wait to be handed on, so the memory stays
// bounded however many entries there are: a worker that runs that far
// ahead of the slowest entry waits for it.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace report {

// Calls work(i, slot) for every i in [0, count) on `jobs` threads, and
// deliver(i, slot) on the calling thread for i = 0, 1, 2, ... in order,
// each after its work(i, slot). A slot is a default-made T that work fills
// and deliver may move from; slots are reused, so work must set all of it.
// With one job (or one entry) everything runs on the calling thread.
// An exception from work(i) (no memory for a result, say) reaches the
// caller at entry i's turn, as if work had run there: a worker thread that
// let it escape would end the whole process before anything was cleaned up.
template <class T, class Work, class Deliver>
void run_in_order(size_t count, int jobs, Work&& work, Deliver&& deliver) {
  const size_t threads = std::min(static_cast<size_t>(std::max(jobs, 1)), count);
#ifdef __cpp_lib_jthread
  if (threads <= 1) {
#else
  // A standard library without std::jthread (the web page's, whose build
  // has no threads to start anyway) does all on the calling thread.
  (void)threads;
  {
#endif
    T slot;
    for (size_t i = 0; i < count; ++i) {
      work(i, slot);
      deliver(i, slot);
    }
    return;
  }
#ifdef __cpp_lib_jthread

  // The flags and counters that the threads share are atomics, so that a
  // worker takes the lock only when the caller sleeps or when it must wait
  // for room itself: a lock taken for every entry would make the threads
  // queue for it and wake each other more often than they work.
  const size_t window = threads * 64;
  std::vector<T> slots(window);
  std::vector<std::atomic<bool>> done(window);       // slot i % window holds entry i
  std::vector<std::exception_ptr> failures(window);  // what work(i) threw, for slot i % window
  std::mutex mutex;
  std::condition_variable ready;     // the caller may hand entries on
  std::condition_variable room;      // the caller has handed entries on
  std::atomic<size_t> next{0};       // the next entry to work on
  std::atomic<size_t> delivered{0};  // the entries handed on
  std::atomic<bool> caller_waits{false};
  size_t workers_wait = 0;         // under `mutex`
  bool stop = false;               // under `mutex`: the caller gave up
  std::atomic<size_t> wake_at{0};  // the entry the caller waits for
  // Whether the caller has enough to hand on: the next entry in order and
  // the one it waits for are done.
  auto caller_may_go = [&] {
    return done[delivered.load() % window].load() && done[wake_at % window].load();
  };

  auto worker = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      // The slot may still hold entry i - window, until the caller has
      // handed that on.
      if (i >= delivered.load(std::memory_order_acquire) + window) {
        std::unique_lock lock(mutex);
        ++workers_wait;
        room.wait(lock, [&] { return stop || i < delivered.load() + window; });
        --workers_wait;
        if (stop) return;
      }
      try {
        work(i, slots[i % window]);
      } catch (...) {
        failures[i % window] = std::current_exception();
      }
      done[i % window].store(true);
      // The lock only orders the notice against the caller's going to
      // sleep; most entries need neither.
      if (caller_waits.load() && caller_may_go()) {
        std::lock_guard lock(mutex);
        ready.notify_one();
      }
    }
  };

  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the system has no more threads to give: go on with fewer
    }
  }
  if (pool.empty()) {
    for (size_t i = 0; i < count; ++i) {
      work(i, slots[0]);
      deliver(i, slots[0]);
    }
    return;
  }

  try {
    size_t first = 0;  // the caller's copy of `delivered`
    while (first < count) {
      if (!done[first % window].load(std::memory_order_acquire)) {
        // Wait for half a window at a time: waking the caller for every
        // entry would cost more than the entries' own work.
        std::unique_lock lock(mutex);
        wake_at = std::min(first + window / 2, count) - 1;
        caller_waits.store(true);
        ready.wait(lock, caller_may_go);
        caller_waits.store(false);
      }
      size_t last = first;
      while (last < count && last < first + window && done[last % window].load(std::memory_order_acquire)) {
        ++last;
      }
      for (size_t i = first; i < last; ++i) {
        if (failures[i % window]) std::rethrow_exception(std::exchange(failures[i % window], nullptr));
        deliver(i, slots[i % window]);
        done[i % window].store(false, std::memory_order_relaxed);
      }
      first = last;
      std::lock_guard lock(mutex);
      delivered.store(first, std::memory_order_release);
      if (workers_wait > 0) room.notify_all();
    }
  } catch (...) {
    // A failed hand-on ends the run: no worker may wait for room that will
    // never come, and the pool's destructor then joins them all.
    std::lock_guard lock(mutex);
    stop = true;
    next = count;
    room.notify_all();
    throw;
  }
#endif
}

}  // namespace report
