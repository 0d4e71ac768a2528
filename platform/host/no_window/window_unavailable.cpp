// Builds without SDL (the web page's, and a native one configured with
// BEAT_WINDOW off) have no window backend; asking for one says so, and the
// runner falls back to headless or refuses --display=window.

#include <string>

#include "platform/host/backend.h"

namespace platform {

base::Result<std::unique_ptr<Backend>> make_window_backend(const Display& display, KeyQueue& keys,
                                                           const Options& options, const std::string& title) {
  (void)display;
  (void)keys;
  (void)options;
  (void)title;
  return base::Error::from_text("this build has no window support");
}

}  // namespace platform
