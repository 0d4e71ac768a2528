#pragma once
// A limit on the size of the files that this process writes, for the
// failure of a write that stops part way, as on a full disk, without a
// disk of the test's own: a write past the limit fails with EFBIG, and
// SIGXFSZ is ignored meanwhile. The limit and the signal's action are as
// they were once it goes.

#include <signal.h>
#include <sys/resource.h>

namespace testing_support {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    set_ = ::getrlimit(RLIMIT_FSIZE, &old_limit_) == 0 && ::sigaction(SIGXFSZ, &ignore, &old_action_) == 0;
    rlimit small = old_limit_;
    small.rlim_cur = bytes;
    set_ = set_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit is in force.
  bool set() const { return set_; }

 private:
  struct rlimit old_limit_ {};
  struct sigaction old_action_ {};
  bool set_ = false;
};

}  // namespace testing_support
