// Builds without SDL have no window backend; asking for one says so, and
// the runner falls back to headless or refuses --display=window. Builds
// for anything but a web browser have no page to draw into.

#include "platform/host/backend.h"

#ifndef BEAT_HAVE_WINDOW
namespace platform {

std::unique_ptr<Backend> make_window_backend(const Display& display, KeyQueue& keys,
                                             const Options& options, const std::string& title,
                                             std::string& why) {
  (void)display;
  (void)keys;
  (void)options;
  (void)title;
  why = "this build has no window support";
  return nullptr;
}

}  // namespace platform
#endif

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
