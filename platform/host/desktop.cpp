// Whether there is a desktop to show a window on, decided once for the
// runner and the window backend alike.

#include <cstdlib>

#include "platform/host/backend.h"

namespace platform {

namespace {

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

base::Result<void> find_display() {
  // A window library may still "open" a window without a desktop, off
  // screen, where nobody could see it or type into it; so without a display
  // named in the environment, or a video driver the user has chosen for the
  // window library, a window is not even tried.
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER")) return {};
  return base::Error::from_text("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

}  // namespace platform
