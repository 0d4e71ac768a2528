// Loading a module. It is looked for next to the program, where an
// installed program finds it (<bin>/../<libdir>/pulsometry, and the same
// place below the build folder for the programs built there), and, in a
// build with the tests, by a program that runs from inside the build
// folder (the tests live elsewhere in it), in that place of the build
// folder. Only these fixed places are tried, never the current folder, a
// search path or the build folder from an installed program, so that a
// program cannot load code that merely lies about. A module is never
// unloaded: objects that its code made may live as long as the program,
// and the libraries it brings (SDL) do not expect to leave a process early.

#include "platform/modules/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace platform {

namespace {

std::vector<std::string> module_candidates(const char* file_name) {
  namespace fs = std::filesystem;
  std::vector<std::string> candidates;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return candidates;
  candidates.push_back(
      (program.parent_path() / BEAT_MODULE_RELATIVE_DIR / file_name).lexically_normal().string());
#ifdef BEAT_BUILD_MODULE_DIR
  const std::string build = BEAT_BUILD_DIR "/";
  const std::string in_build = std::string(BEAT_BUILD_MODULE_DIR "/") + file_name;
  if (program.string().starts_with(build) && candidates.front() != in_build) {
    candidates.push_back(in_build);
  }
#endif
  return candidates;
}

}  // namespace

base::Result<void*> load_module(const char* file_name, const std::string& what, const char* version_symbol,
                                const char* entry_symbol) {
  std::string looked;
  for (const std::string& path : module_candidates(file_name)) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      looked += (looked.empty() ? "" : ", ") + path;
      continue;
    }
    const std::string named = "the " + what + " " + path;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      return base::Error::from_text(named + " cannot be loaded: " + (error ? error : "unknown error"));
    }
    using Version = const char*();
    auto* version = reinterpret_cast<Version*>(dlsym(module, version_symbol));
    void* entry = dlsym(module, entry_symbol);
    if (version == nullptr || entry == nullptr) {
      return base::Error::from_text(named + " is not a " + what + " of this program");
    }
    if (std::string(version()) != BEAT_VERSION) {
      return base::Error::from_text(named + " is of version " + version() + ", not " + BEAT_VERSION);
    }
    return entry;
  }
  return base::Error::from_text("the " + what + " " + file_name + " is not installed" +
                                (looked.empty() ? std::string() : " (looked for " + looked + ")"));
}

}  // namespace platform
