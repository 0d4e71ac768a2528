#pragma once
// A backend stands in for the old PC's monitor and keyboard. It owns the
// calling thread while the program's flow runs on a worker thread (or on the
// same one, where nothing needs serving), feeds the key queue and shows the
// display. The rest of the system sees only this interface.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/host/options.h"
#include "platform/pc/clock.h"
#include "platform/pc/display.h"
#include "platform/pc/keyboard.h"

namespace platform {

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs `flow` to its end and returns its exit status. Closed thrown by the
  // flow ends it through the runner, not through the backend.
  virtual int run(const std::function<int()>& flow) = 0;
  // The console's output, CP866, on the flow's thread. Must not block on
  // the display.
  virtual void console_output(std::string_view cp866_bytes) { (void)cp866_bytes; }
  // Text (UTF-8) of the program's own for standard output, such as the
  // path of a saved record; kept in order with the console's mirror.
  virtual void standard_output(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }
  // Returns once everything given to standard_output and console_output
  // so far has been written out (or failed to be).
  virtual void flush_standard_output() {}
  // Puts `utf8` in the window's title, from the flow's thread; a backend
  // without a window has no title and ignores it.
  virtual void set_title(const std::string& utf8) { (void)utf8; }
  // Whether the screens are seen in a window rather than mirrored to
  // standard output.
  virtual bool has_window() const { return false; }
};

// Whether the headless backend reads its keys and writes its output on
// threads of its own: where standard input or output is a terminal (the
// programs' choice), or always, or never (for tests of either way).
enum class HeadlessThreads { at_a_terminal, always, never };

// Headless: keys from standard input, console mirrored to standard output.
// `name` is the program's, for its messages.
std::unique_ptr<Backend> make_headless_backend(KeyQueue& keys, const std::string& name = "",
                                               HeadlessThreads threads = HeadlessThreads::at_a_terminal);

// Whether the environment names a desktop to show a window on; the error
// says why there is none. The runner asks before it tries a window, and
// the window backend asks the same.
base::Result<void> find_display();

// A window, if the build has one and a display can be opened; otherwise
// the error says what was missing.
base::Result<std::unique_ptr<Backend>> make_window_backend(const Display& display, KeyQueue& keys,
                                                           const Options& options, const std::string& title);

// The canvas of a web page, in the build for the browser; nullptr in every
// other build. It paces a virtual clock to the wall clock (see
// web/browser_backend.cpp).
std::unique_ptr<Backend> make_browser_backend(const Display& display, KeyQueue& keys, Clock& clock);

}  // namespace platform
