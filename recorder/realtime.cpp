// The guard behind a recording in real time. It raises the recording
// thread's priority by the best nice value the system grants, and locks the
// program's memory so that no page of the loops or of their data is paged
// out mid-recording (except in sanitizer builds, whose huge shadow mappings
// must never be locked).
//
// The real-time policy SCHED_FIFO is deliberately not used. The recording
// polls without ever sleeping, and the kernel lets a real-time thread that
// never sleeps run only 950 ms of every second (sched_rt_runtime_us): it is
// then stopped for up to 50 ms at a stretch, about 50 clock periods lost in
// one beat. Measured with the simulated sensor on the real clock, SCHED_FIFO
// made 86 to 94 of 100 intervals wrong by up to 73 ms, idle or loaded,
// while nice -20 kept all of them (at worst all but one) within the
// counting error with every core busy (bench/acquisition_bench.cpp).

#include "recorder/realtime.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/result.h"

#if defined(__SANITIZE_ADDRESS__)
#define BEAT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BEAT_SANITIZED 1
#endif
#endif

namespace recorder {

namespace {
constexpr int kNiceWanted = -20;

// On Linux a nice value belongs to the thread whose id is given.
id_t this_thread() { return static_cast<id_t>(gettid()); }
}  // namespace

RealtimeGuard::RealtimeGuard(bool enabled) {
  if (!enabled) return;
  std::string missing;

  errno = 0;
  old_nice_ = getpriority(PRIO_PROCESS, this_thread());
  if (errno != 0) {
    missing = std::string("a raised priority (") + base::reason(errno) + ")";
  } else if (old_nice_ > kNiceWanted) {
    // The best the system grants: an ordinary user may be allowed part of
    // the way through RLIMIT_NICE.
    for (int nice = kNiceWanted; nice < old_nice_ && !niced_; ++nice) {
      niced_ = setpriority(PRIO_PROCESS, this_thread(), nice) == 0;
    }
    if (!niced_) missing = std::string("a raised priority (") + base::reason(errno) + ")";
  }

#if defined(BEAT_SANITIZED)
  if (!missing.empty()) missing += ", ";
  missing += "locked memory (not in a sanitizer build)";
#else
  // Locking what is mapped now covers the loops and their data. Locking
  // every later mapping as well is only safe without a limit on locked
  // memory: under one, the window's or the result screen's allocations
  // could fail once the limit is reached.
  rlimit limit{};
  const bool unlimited =
      (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) || geteuid() == 0;
  if (mlockall(unlimited ? MCL_CURRENT | MCL_FUTURE : MCL_CURRENT) == 0) {
    locked_ = true;
  } else {
    if (!missing.empty()) missing += ", ";
    missing += std::string("locked memory (") + base::reason(errno) + ")";
  }
#endif

  if (!missing.empty()) {
    // The one recipe that grants both without root, the same as the manual
    // page and the README give.
    warning_ = "recording without " + missing +
               ": other programs may delay the port reads and cost clock periods; to allow both, "
               "add the user to the group beatrec (groupadd -f beatrec; usermod -aG beatrec USER) "
               "and put '@beatrec - nice -20' and '@beatrec - memlock unlimited' in "
               "/etc/security/limits.d/beatrec.conf, then log in again";
  }
}

RealtimeGuard::~RealtimeGuard() {
  if (locked_) munlockall();
  if (niced_) setpriority(PRIO_PROCESS, this_thread(), old_nice_);
}

}  // namespace recorder
