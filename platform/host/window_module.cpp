// Loading the window backend, from its module (see platform/modules/).
// A module that is missing, cannot be loaded or comes from another build
// is, to the runner, a window that cannot be had: `why` says which.

#include <string>

#include "platform/host/backend.h"
#include "platform/host/window_module.h"
#include "platform/modules/module.h"

namespace platform {

WindowAttempt make_window_backend(const Display& display, KeyQueue& keys, const Options& options,
                                  const std::string& title) {
  const ModuleEntry module = load_module(BEAT_WINDOW_MODULE_NAME, "window module", kWindowModuleVersionSymbol,
                                         kWindowModuleOpenSymbol);
  if (module.entry == nullptr) return {nullptr, module.why};
  auto* open = reinterpret_cast<WindowModuleOpen*>(module.entry);
  std::string why;
  std::unique_ptr<Backend> backend(open(display, keys, options, title, why));
  return {std::move(backend), why};
}

}  // namespace platform
