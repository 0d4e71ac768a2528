/*
 * Blocks SIGPIPE through the thread's signal mask, and takes a pending one off before the saved
 * mask returns, since unblocking would deliver it.
 */
#include "platform/pc/pipe_signal.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

PipeSignalHeld::PipeSignalHeld() {
  sigemptyset(&pipe_signal_);
  sigaddset(&pipe_signal_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal_, &before_);
}

PipeSignalHeld::~PipeSignalHeld() {
  sigset_t pending;
  // With nothing pending, sigwait would block; where SIGPIPE was already blocked before, it is
  // left pending.
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
      sigismember(&before_, SIGPIPE) == 0) {
    int taken = 0;
    sigwait(&pipe_signal_, &taken);
  }
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace platform
