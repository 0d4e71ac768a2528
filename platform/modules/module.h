#pragma once
// The programs' modules: code that a program loads only when it is asked
// for, so that a run without it never maps the libraries that it brings
// (the window's SDL, the D-Bus library of a device). All modules of a build live
// in one folder, <libdir>/pulsometry, and each has an entry point that
// gives the build's version: a module and the program that loads it must
// come from the same build.

#include <string>

#include "base/result.h"

namespace platform {

// Loads the module `file_name` (such as "beat-window.so"), called `what` in
// the messages ("window module"), checks that its `version_symbol`
// (const char* f(void)) gives this build's version, and finds its
// `entry_symbol`, the entry point that it gives. A module that is missing,
// cannot be loaded, lacks the symbols or comes from another build gives
// an error that says which, in one line.
base::Result<void*> load_module(const char* file_name, const std::string& what, const char* version_symbol,
                                const char* entry_symbol);

}  // namespace platform
