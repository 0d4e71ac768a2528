// Loading the window backend. The module is looked for next to the
// program, where an installed program finds it (<bin>/../<libdir>/pulsometry,
// and the same place below the build folder for the programs built there),
// and, in a build with the tests, by a program that runs from inside the
// build folder (the tests live elsewhere in it), in that place of the build
// folder. Only these fixed places are tried, never the current folder, a
// search path or the build folder from an installed program, so that a
// window cannot load code that merely lies about. The module is never
// unloaded: the backend's code lives in it, and SDL does not expect to
// leave a process early.
//
// A module that is missing, cannot be loaded or comes from another build
// is, to the runner, a window that cannot be had: `why` says which.

#include <string>

#include "platform/host/backend.h"

#ifdef BEAT_HAVE_WINDOW
#include <dlfcn.h>

#include <filesystem>
#include <vector>

#include "platform/host/window_module.h"
#endif

namespace platform {

#ifdef BEAT_HAVE_WINDOW

namespace {

std::vector<std::string> module_candidates() {
  namespace fs = std::filesystem;
  std::vector<std::string> candidates;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return candidates;
  candidates.push_back(
      (program.parent_path() / BEAT_WINDOW_MODULE_RELATIVE_DIR / BEAT_WINDOW_MODULE_NAME)
          .lexically_normal()
          .string());
#ifdef BEAT_BUILD_WINDOW_MODULE_DIR
  const std::string build = BEAT_BUILD_DIR "/";
  const std::string in_build = BEAT_BUILD_WINDOW_MODULE_DIR "/" BEAT_WINDOW_MODULE_NAME;
  if (program.string().starts_with(build) && candidates.front() != in_build) {
    candidates.push_back(in_build);
  }
#endif
  return candidates;
}

}  // namespace

WindowAttempt make_window_backend(const Display& display, KeyQueue& keys, const Options& options,
                                  const std::string& title) {
  const std::vector<std::string> candidates = module_candidates();
  std::string looked;
  for (const std::string& path : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      looked += (looked.empty() ? "" : ", ") + path;
      continue;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      return {nullptr, "the window module " + path + " cannot be loaded: " + (error ? error : "unknown error")};
    }
    auto* version = reinterpret_cast<WindowModuleVersion*>(dlsym(module, kWindowModuleVersionSymbol));
    auto* open = reinterpret_cast<WindowModuleOpen*>(dlsym(module, kWindowModuleOpenSymbol));
    if (version == nullptr || open == nullptr) {
      return {nullptr, "the window module " + path + " is not a window module of this program"};
    }
    if (std::string(version()) != BEAT_VERSION) {
      return {nullptr, "the window module " + path + " is of version " + version() + ", not " + BEAT_VERSION};
    }
    std::string why;
    std::unique_ptr<Backend> backend(open(display, keys, options, title, why));
    return {std::move(backend), why};
  }
  return {nullptr, std::string("the window module ") + BEAT_WINDOW_MODULE_NAME + " is not installed" +
                       (looked.empty() ? std::string() : " (looked for " + looked + ")")};
}

#else

// Builds without SDL have no window backend; asking for one says so, and
// the runner falls back to headless or refuses --display=window.
WindowAttempt make_window_backend(const Display& display, KeyQueue& keys, const Options& options,
                                  const std::string& title) {
  (void)display;
  (void)keys;
  (void)options;
  (void)title;
  return {nullptr, "this build has no window support"};
}

#endif

}  // namespace platform
