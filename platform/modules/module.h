#pragma once
// The programs' modules: code that a program loads only when it is asked
// for, so that a run without it never maps the libraries that it brings
// (the window's SDL, the D-Bus library of a device). All modules of a build live
// in one folder, <libdir>/pulsometry, and each has an entry point that
// gives the build's version: a module and the program that loads it must
// come from the same build.

#include <string>

namespace platform {

struct ModuleEntry {
  void* entry = nullptr;  // the entry point asked for, in the loaded module
  std::string why;        // else why there is none, one line
};

// Loads the module `file_name` (such as "beat-window.so"), called `what` in
// the messages ("window module"), checks that its `version_symbol`
// (const char* f(void)) gives this build's version, and finds its
// `entry_symbol`. A module that is missing, cannot be loaded, lacks the
// symbols or comes from another build gives no entry, and `why` says which.
ModuleEntry load_module(const char* file_name, const std::string& what, const char* version_symbol,
                        const char* entry_symbol);

}  // namespace platform
