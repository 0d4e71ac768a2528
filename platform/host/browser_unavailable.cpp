// Builds for anything but a web browser have no page to draw into; the
// runner then chooses between a window and headless as it always has.

#include "platform/host/backend.h"

#ifndef BEAT_HAVE_BROWSER
namespace platform {

std::unique_ptr<Backend> make_browser_backend(const Display& display, KeyQueue& keys, Clock& clock) {
  (void)display;
  (void)keys;
  (void)clock;
  return nullptr;
}

}  // namespace platform
#endif
