// A web page has no priority to raise and no memory to lock, and the
// browser's sensors time the beats themselves: the page's recording asks
// for nothing and has nothing to warn of, so nothing is ever put back.

#include "recorder/realtime.h"

namespace recorder {

RealtimeGuard::RealtimeGuard(bool enabled) {
  (void)enabled;
  (void)old_nice_;
}

RealtimeGuard::~RealtimeGuard() = default;

}  // namespace recorder
