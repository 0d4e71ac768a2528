// Loading the window backend, from its module (see platform/modules/).
// A module that is missing, cannot be loaded or comes from another build
// is, to the runner, a window that cannot be had: the error says which.

#include <string>

#include "platform/host/backend.h"
#include "platform/host/window_module.h"
#include "platform/modules/module.h"

namespace platform {

base::Result<std::unique_ptr<Backend>> make_window_backend(const Display& display, KeyQueue& keys,
                                                           const Options& options, const std::string& title) {
  const base::Result<void*> module = load_module(BEAT_WINDOW_MODULE_NAME, "window module",
                                                 kWindowModuleVersionSymbol, kWindowModuleOpenSymbol);
  if (!module.ok()) return module.error();
  auto* open = reinterpret_cast<WindowModuleOpen*>(module.value());
  // The module's entry hands over a plain pointer and its reason in an
  // out-parameter, as it crosses from the loaded module.
  std::string why;
  std::unique_ptr<Backend> backend(open(display, keys, options, title, why));
  if (!backend) return base::Error::from_text(why.empty() ? "the window could not be opened" : why);
  return backend;
}

}  // namespace platform
