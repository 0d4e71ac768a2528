#pragma once
// The window backend is a module of its own (beat-window.so) that the
// runner loads only when a window is asked for, so that a headless run
// never maps SDL and the many libraries that SDL brings with it. These are
// the module's two entry points, found by name; the module and the program
// must come from the same build, which the version string checks.

#include <string>

#include "platform/host/backend.h"

namespace platform {

// const char* beat_window_module_version(void): the build's version.
inline constexpr const char* kWindowModuleVersionSymbol = "beat_window_module_version";
using WindowModuleVersion = const char*();

// Opens the window, as make_window_backend promises; the caller owns the
// backend it returns.
inline constexpr const char* kWindowModuleOpenSymbol = "beat_window_module_open";
using WindowModuleOpen = Backend*(const Display& display, KeyQueue& keys, const Options& options,
                                  const std::string& title, std::string& why);

}  // namespace platform
