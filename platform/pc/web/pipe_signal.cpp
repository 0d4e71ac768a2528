// The web page's standard output is the page itself, which never goes
// away and raises no SIGPIPE: nothing is held back, and the sets stay
// empty.

#include "platform/pc/pipe_signal.h"

namespace platform {

PipeSignalHeld::PipeSignalHeld() {
  sigemptyset(&pipe_signal_);
  sigemptyset(&before_);
}

PipeSignalHeld::~PipeSignalHeld() = default;

}  // namespace platform
