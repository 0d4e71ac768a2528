// Builds for anything but a web browser have no page to draw into; the
// runner then chooses between a window and headless as it always has. The
// web page's build has the browser backend (web/browser_backend.cpp)
// instead of this file.

#include "platform/host/backend.h"

namespace platform {

std::unique_ptr<Backend> make_browser_backend(const Display& display, KeyQueue& keys, Clock& clock) {
  (void)display;
  (void)keys;
  (void)clock;
  return nullptr;
}

}  // namespace platform
