// The window backend is a module that the programs load only when a window
// is asked for: a headless run loads no more than the PNG and zlib
// libraries and the C++ runtime, and a module that cannot be loaded is a
// window that cannot be had, said as clearly as a missing display.
//
// What a run loads is read from the dynamic loader's own account of it
// (LD_DEBUG=files), which names every library it maps, those loaded later
// with dlopen included.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kBeatview = BEAT_BINARY_DIR "/analyser/beatview";
const std::string kBeatrec = BEAT_BINARY_DIR "/recorder/beatrec";

// The libraries the loader reports mapping, by file name.
std::set<std::string> loaded_libraries(const std::string& loader_log) {
  std::set<std::string> names;
  const std::regex file_line(R"(file=(\S+)\s+\[)");
  for (auto it = std::sregex_iterator(loader_log.begin(), loader_log.end(), file_line);
       it != std::sregex_iterator(); ++it) {
    names.insert(fs::path((*it)[1].str()).filename().string());
  }
  return names;
}

// Whether a library is one that a headless run may need: the C and C++
// runtimes, libpng and zlib, and the sanitizers' runtimes in a sanitizer
// build; and for the recorder, libsystemd and what it brings (its D-Bus
// client talks to a Bluetooth strap), though never the window's.
bool headless_may_load(const std::string& name, bool recorder) {
  static const std::regex allowed(
      R"((libc|libm|libstdc\+\+|libgcc_s|libpng16|libz|libasan|libubsan|libpthread|libdl|librt)\.so.*)");
  static const std::regex bluetooth(
      R"((libsystemd|libcap|libgcrypt|libgpg-error|liblzma|libzstd|liblz4)\.so.*)");
  return std::regex_match(name, allowed) || (recorder && std::regex_match(name, bluetooth));
}

// The module the build made: the one nearest the top of the build folder
// (tests may install copies of it further down).
fs::path built_module() {
  fs::path found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(BEAT_BINARY_DIR, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "beat-window.so" &&
        (found.empty() || it->path().string().size() < found.string().size())) {
      found = it->path();
    }
  }
  return found;
}

TEST(WindowModule, HeadlessRunsLoadNoWindowLibraries) {
  const testing_support::TempFolder folder("beat-module");
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    testing_support::Environment env;
  };
  const Case cases[] = {
      {"asked for",
       kBeatview,
       {"--display=headless", "--drive-c=" + folder.path().string()},
       {{"DISPLAY", ":0"}}},
      {"no display",
       kBeatview,
       {"--drive-c=" + folder.path().string()},
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
      {"recorder", kBeatrec, {"--display=headless", "--clock=virtual", "--sensor=sim"}, {{"DISPLAY", ":0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::Environment env = c.env;
    env.emplace_back("LD_DEBUG", "files");
    const auto ran = testing_support::run_program(c.program, c.args, folder.path().string(), "", env);
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::set<std::string> loaded = loaded_libraries(ran.err);
    EXPECT_TRUE(loaded.count("libpng16.so.16")) << ran.err;  // the log was read at all
    for (const std::string& name : loaded) {
      EXPECT_TRUE(headless_may_load(name, c.program == kBeatrec)) << name;
    }
  }
}

TEST(WindowModule, AModuleThatCannotBeLoadedIsAWindowThatCannotBeHad) {
  const fs::path module = built_module();
  if (module.empty()) GTEST_SKIP() << "this build has no window module";
  // A copy of the program finds a broken module where an installed
  // program looks first: at the same place relative to itself.
  const testing_support::TempFolder folder("beat-module");
  const fs::path relative = fs::relative(module.parent_path(), fs::path(kBeatview).parent_path());
  const fs::path program = folder.path() / "bin" / "beatview";
  fs::create_directories(program.parent_path());
  fs::copy_file(kBeatview, program);
  fs::create_directories((program.parent_path() / relative).lexically_normal());
  testing_support::write_file((program.parent_path() / relative / "beat-window.so").lexically_normal(),
                              "not a library\n");

  // DISPLAY names a display, so the module is loaded before any display
  // is asked for.
  const testing_support::Environment env = {{"DISPLAY", ":99"}};
  const std::string drive = "--drive-c=" + folder.path().string();
  const auto refused =
      testing_support::run_program(program, {"--display=window", drive}, folder.path().string(), "", env);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("beatview: cannot open a window: the window module "), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("cannot be loaded"), std::string::npos) << refused.err;

  const auto fell_back = testing_support::run_program(program, {drive}, folder.path().string(), "", env);
  EXPECT_EQ(fell_back.status, 0) << fell_back.err;
  EXPECT_NE(fell_back.err.find("cannot be loaded"), std::string::npos) << fell_back.err;
  EXPECT_NE(fell_back.err.find("running headless"), std::string::npos) << fell_back.err;
}

}  // namespace
