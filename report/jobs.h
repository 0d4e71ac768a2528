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

namespace jobs_detail {

// Every entry on the calling thread, one slot for all.
template <class T, class Work, class Deliver>
void run_on_caller(size_t count, Work& work, Deliver& deliver) {
  T slot;
  for (size_t i = 0; i < count; ++i) {
    work(i, slot);
    deliver(i, slot);
  }
}

// The worker threads, joined when the pool goes. A system that has no
// more threads to give gets a smaller pool, perhaps an empty one (the web
// page's build can start none).
class Pool {
 public:
  template <class Loop>
  Pool(size_t threads, Loop& loop) {
    threads_.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([&loop] { loop(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~Pool() {
    for (std::thread& thread : threads_) thread.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  bool empty() const { return threads_.empty(); }

 private:
  std::vector<std::thread> threads_;
};

// What the workers and the caller share. Slot i % window holds entry i.
//
// The flags and counters that the threads share are atomics, so that a
// worker takes the lock only when the caller sleeps or when it must wait
// for room itself: a lock taken for every entry would make the threads
// queue for it and wake each other more often than they work.
template <class T, class Work, class Deliver>
class InOrder {
 public:
  InOrder(size_t count, size_t threads, Work& work, Deliver& deliver)
      : count_(count),
        window_(threads * 64),
        work_(work),
        deliver_(deliver),
        slots_(window_),
        done_(window_),
        failures_(window_) {}

  // A worker thread: takes the next entry until none is left.
  void work_entries() {
    for (;;) {
      const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      if (!wait_for_room(i)) return;
      try {
        work_(i, slots_[i % window_]);
      } catch (...) {
        failures_[i % window_] = std::current_exception();
      }
      done_[i % window_].store(true);
      // The lock only orders the notice against the caller's going to
      // sleep; most entries need neither.
      if (caller_waits_.load() && caller_may_go()) {
        std::lock_guard lock(mutex_);
        ready_.notify_one();
      }
    }
  }

  // The calling thread: hands the entries on in order as they are done. A
  // failed hand-on (or a failed work, rethrown at its turn) ends the run.
  void deliver_entries() {
    try {
      size_t first = 0;  // the caller's copy of `delivered_`
      while (first < count_) {
        if (!done_[first % window_].load(std::memory_order_acquire)) wait_for_done(first);
        first = hand_on_from(first);
        std::lock_guard lock(mutex_);
        delivered_.store(first, std::memory_order_release);
        if (workers_wait_ > 0) room_.notify_all();
      }
    } catch (...) {
      stop_workers();
      throw;
    }
  }

 private:
  // The slot of entry i may still hold entry i - window, until the caller
  // has handed that on. Returns false when the caller has given up.
  bool wait_for_room(size_t i) {
    if (i < delivered_.load(std::memory_order_acquire) + window_) return true;
    std::unique_lock lock(mutex_);
    ++workers_wait_;
    room_.wait(lock, [&] { return stop_ || i < delivered_.load() + window_; });
    --workers_wait_;
    return !stop_;
  }

  // Whether the caller has enough to hand on: the next entry in order and
  // the one it waits for are done.
  bool caller_may_go() const {
    return done_[delivered_.load() % window_].load() && done_[wake_at_ % window_].load();
  }

  // Waits for half a window at a time from entry `first`: waking the
  // caller for every entry would cost more than the entries' own work.
  void wait_for_done(size_t first) {
    std::unique_lock lock(mutex_);
    wake_at_ = std::min(first + window_ / 2, count_) - 1;
    caller_waits_.store(true);
    ready_.wait(lock, [&] { return caller_may_go(); });
    caller_waits_.store(false);
  }

  // Hands on the entries from `first` that are done, in order, and frees
  // their slots; returns the first entry not handed on.
  size_t hand_on_from(size_t first) {
    size_t last = first;
    while (last < count_ && last < first + window_ && done_[last % window_].load(std::memory_order_acquire)) {
      ++last;
    }
    for (size_t i = first; i < last; ++i) {
      if (failures_[i % window_]) std::rethrow_exception(std::exchange(failures_[i % window_], nullptr));
      deliver_(i, slots_[i % window_]);
      done_[i % window_].store(false, std::memory_order_relaxed);
    }
    return last;
  }

  // No worker may wait for room that will never come, nor start another
  // entry; the pool then joins them all.
  void stop_workers() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    next_ = count_;
    room_.notify_all();
  }

  const size_t count_;
  const size_t window_;  // results that may wait to be handed on
  Work& work_;
  Deliver& deliver_;
  std::vector<T> slots_;
  std::vector<std::atomic<bool>> done_;       // entry i % window_ is worked on
  std::vector<std::exception_ptr> failures_;  // what work(i) threw, for slot i % window_
  std::mutex mutex_;
  std::condition_variable ready_;     // the caller may hand entries on
  std::condition_variable room_;      // the caller has handed entries on
  std::atomic<size_t> next_{0};       // the next entry to work on
  std::atomic<size_t> delivered_{0};  // the entries handed on
  std::atomic<bool> caller_waits_{false};
  size_t workers_wait_ = 0;         // under `mutex_`
  bool stop_ = false;               // under `mutex_`: the caller gave up
  std::atomic<size_t> wake_at_{0};  // the entry the caller waits for
};

}  // namespace jobs_detail

// Calls work(i, slot) for every i in [0, count) on `jobs` threads, and
// deliver(i, slot) on the calling thread for i = 0, 1, 2, ... in order,
// each after its work(i, slot). A slot is a default-made T that work fills
// and deliver may move from; slots are reused, so work must set all of it.
// With one job (or one entry), or where no thread can be started,
// everything runs on the calling thread.
// An exception from work(i) (no memory for a result, say) reaches the
// caller at entry i's turn, as if work had run there: a worker thread that
// let it escape would end the whole process before anything was cleaned up.
template <class T, class Work, class Deliver>
void run_in_order(size_t count, int jobs, Work&& work, Deliver&& deliver) {
  const size_t threads = std::min(static_cast<size_t>(std::max(jobs, 1)), count);
  if (threads <= 1) return jobs_detail::run_on_caller<T>(count, work, deliver);
  jobs_detail::InOrder<T, Work, Deliver> shared(count, threads, work, deliver);
  auto loop = [&shared] { shared.work_entries(); };
  // The pool is made after the state it shares, so that its threads are
  // joined before that state goes.
  const jobs_detail::Pool pool(threads, loop);
  if (pool.empty()) return jobs_detail::run_on_caller<T>(count, work, deliver);
  shared.deliver_entries();
}

}  // namespace report
