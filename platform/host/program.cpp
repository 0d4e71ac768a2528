// The runner behind every program's main(). It checks everything that can
// be checked before the program starts (options, fonts, the program's
// device, the display), so that a bad command line or a missing device is
// one clear line and status 2 rather than a half-started program. Then it runs the
// flow and turns each way of ending into the exit status: the flow's own
// return, Closed (an early end: the window was closed, the input ended or
// the user interrupted; status 0, as on every early path of the programs),
// or an exception (its message, status 1). The backend and the reader
// thread are gone and the terminal is back before anything is printed.

#include "platform/host/program.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/names.h"
#include "base/result.h"
#include "platform/host/backend.h"
#include "platform/text/message.h"

namespace platform {

namespace {

// Whether `name` ends in ".png", in any letter case.
bool has_png_ending(const std::string& name) {
  constexpr std::string_view kEnding = ".png";
  return name.size() >= kEnding.size() &&
         base::same_ignoring_ascii_case(std::string_view(name).substr(name.size() - kEnding.size()), kEnding);
}

// The file that --screenshot writes: the option's own path when it names a
// picture file, or PROGRAM.png in the folder that it names. The reason
// when it can be neither, so that a mistyped option never costs a file
// that was there, such as the record being viewed.
base::Result<std::string> screenshot_file(const std::string& option, const std::string& program) {
  namespace fs = std::filesystem;
  using base::Error;
  std::error_code ec;
  if (option.back() == '/' || fs::is_directory(option, ec)) {
    // A trailing slash names a folder, which must be there already.
    if (!fs::is_directory(option, ec)) {
      return Error::from_text(fs::exists(fs::path(option).parent_path(), ec)
                                  ? "--screenshot: '" + option + "' is not a folder"
                                  : "--screenshot: the folder '" + option + "' does not exist");
    }
    return option + (option.back() == '/' ? "" : "/") + program + ".png";
  }
  const std::string file_name = fs::path(option).filename().string();
  if (!has_png_ending(file_name) || file_name.size() == 4) {
    return Error::from_text("--screenshot: '" + option +
                            "' is no picture file's name; give one that ends in .png, such as "
                            "'screen.png', or a folder");
  }
  const fs::path folder = fs::path(option).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    // A file where the folder should be is named as such, not as missing.
    return Error::from_text(fs::exists(folder, ec)
                                ? "--screenshot: '" + folder.string() + "' is not a folder"
                                : "--screenshot: the folder '" + folder.string() + "' does not exist");
  }
  return option;
}

// Checks of the options that need the file system, the platform's and then
// the program's own: the reason when one cannot be used.
base::Result<void> check_paths(const Options& options, const Program& program) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!options.drive_c.empty() && !fs::is_directory(options.drive_c, ec)) {
    return base::Error::from_text("--drive-c: '" + options.drive_c + "' is not a folder");
  }
  if (program.check) return program.check();
  return {};
}

// What the command line asks before any screen is made: --help, --version,
// or a line that cannot be used. The exit status when the run ends there;
// otherwise the options, and the path that --screenshot names.
struct Checked {
  std::optional<int> status;
  Options options;
  std::string screenshot;
};

Checked ended(int status) {
  Checked checked;
  checked.status = status;
  return checked;
}

Checked check_command_line(int argc, char** argv, const Program& program, const ProgramHelp& help) {
  const std::string& name = program.name;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const base::Result<Options> parsed = parse_options(args, program.options);
  if (!parsed.ok()) {
    say(name, parsed.error().text + base::see_help(name));
    return ended(kUsageStatus);
  }
  const Options& options = parsed.value();
  if (options.help) {
    std::fputs(usage(name, help, program.options).c_str(), stdout);
    std::fflush(stdout);
    return ended(0);
  }
  if (options.version) {
    std::printf("%s %s\n", name.c_str(), BEAT_VERSION);
    std::fflush(stdout);
    return ended(0);
  }
  if (const base::Result<void> paths = check_paths(options, program); !paths.ok()) {
    say(name, paths.error().text);
    return ended(kUsageStatus);
  }
  if (options.screenshot.empty()) return {std::nullopt, options, ""};
  const base::Result<std::string> screenshot = screenshot_file(options.screenshot, name);
  if (!screenshot.ok()) {
    say(name, screenshot.error().text);
    return ended(kUsageStatus);
  }
  return {std::nullopt, options, screenshot.value()};
}

// The Pc's ways out to the backend, which is made after the Pc: each goes
// through `mirror`, which points at the backend only while there is one.
PcHooks backend_hooks(Backend*& mirror, const std::string& screenshot, const std::string& name) {
  PcHooks hooks;
  hooks.console_mirror = [&mirror](std::string_view bytes) {
    if (mirror != nullptr) mirror->console_output(bytes);
  };
  hooks.screenshot_path = screenshot;
  // The flow runs only while there is a backend.
  hooks.standard_output = [&mirror](const std::string& text) {
    if (mirror != nullptr) mirror->standard_output(text);
  };
  hooks.flush_standard_output = [&mirror] {
    if (mirror != nullptr) mirror->flush_standard_output();
  };
  hooks.set_title = [&mirror](const std::string& title) {
    if (mirror != nullptr) mirror->set_title(title);
  };
  hooks.has_window = [&mirror] { return mirror != nullptr && mirror->has_window(); };
  hooks.program_name = name;
  return hooks;
}

// The backend that shows the Pc: the page's canvas in a web page, else a
// window unless the run is headless, else the headless backend. None when
// a window was demanded and cannot be had (that has been said).
std::unique_ptr<Backend> choose_backend(Pc& pc, KeyQueue& keys, Clock& clock, const Options& options,
                                        const std::string& name) {
  std::unique_ptr<Backend> backend = make_browser_backend(pc.display(), keys, clock);
  if (!backend && options.display != DisplayKind::headless) {
    const base::Result<void> display = find_display();
    const bool display_available = display.ok();
    std::string why = display_available ? "" : display.error().text;
    if (display_available) {
      base::Result<std::unique_ptr<Backend>> window = make_window_backend(pc.display(), keys, options, name);
      if (window.ok())
        backend = window.release_value();
      else
        why = window.error().text;
    }
    if (!backend) {
      if (options.display == DisplayKind::window) {
        say(name, "cannot open a window: " + why);
        return nullptr;
      }
      say(name, display_available ? "cannot open a window (" + why + "); running headless"
                                  : std::string("no display; running headless"));
    }
  }
  if (!backend) backend = make_headless_backend(keys, name);
  return backend;
}

// Runs the flow on the backend. The flow's every way of ending is caught
// here, on whichever thread the backend runs it, so that nothing ever
// escapes a worker thread; `failure` gets the message of one that failed.
int run_flow_on(Backend& backend, const Program& program, Pc& pc, const Options& options,
                std::string& failure) {
  const auto guarded = [&]() -> int {
    try {
      return program.flow(pc, options);
    } catch (const Closed&) {
      return 0;
    } catch (const std::exception& e) {
      failure = e.what();
      return 1;
    } catch (...) {
      failure = "unexpected error";
      return 1;
    }
  };
  try {
    return backend.run(guarded);
  } catch (const Closed&) {
    return 0;
  } catch (const std::exception& e) {
    failure = e.what();
    return 1;
  }
}

}  // namespace

int run_program(int argc, char** argv, const Program& program, const ProgramHelp& help) {
  const std::string& name = program.name;
  const Checked checked = check_command_line(argc, argv, program, help);
  if (checked.status) return *checked.status;
  const Options& options = checked.options;

  std::unique_ptr<Fonts> fonts;
  try {
    fonts = std::make_unique<Fonts>(load_fonts(options.font_dir));
  } catch (const FontError& e) {
    say(name, e.what());
    return kUsageStatus;
  }

  std::unique_ptr<Clock> clock;
  if (options.clock == ClockKind::virtual_time) {
    clock = std::make_unique<VirtualClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }

  // A program that reads no port sees an idle one.
  IdleSource idle;
  StatusSource* port = &idle;
  if (program.make_port) {
    try {
      port = &program.make_port(options, *clock);
    } catch (const std::runtime_error& e) {  // PortError, or a bad file for the device
      say(name, e.what());
      return kUsageStatus;
    }
  }

  KeyQueue keys;
  // The console mirror is wired to the backend once there is one; the Pc
  // has to exist first, because the window backend shows its display.
  Backend* mirror = nullptr;
  Pc pc(*fonts, keys, *clock, *port, backend_hooks(mirror, checked.screenshot, name));
  std::unique_ptr<Backend> backend = choose_backend(pc, keys, *clock, options, name);
  if (!backend) return kUsageStatus;
  mirror = backend.get();

  std::string failure;
  const int status = run_flow_on(*backend, program, pc, options, failure);
  mirror = nullptr;
  backend.reset();
  std::fflush(stdout);
  if (!failure.empty()) say(name, failure);
  return status;
}

}  // namespace platform
