#pragma once
// A write to standard output whose reader has gone away must not end the
// program with SIGPIPE: the caller still has somewhere else to put the
// text. While a PipeSignalHeld lives, the signal is held back on this
// thread; when it goes, a SIGPIPE that the writes raised is taken off, and
// the signal mask is as it was before.

#include <signal.h>

namespace platform {

class PipeSignalHeld {
 public:
  PipeSignalHeld();
  ~PipeSignalHeld();
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_signal_;
  sigset_t before_;
};

}  // namespace platform
