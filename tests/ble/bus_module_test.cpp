// libsystemd only for the strap. The D-Bus client is a module that beatrec
// loads when a strap is asked for: a run that reads another sensor maps
// nothing of libsystemd and of the libraries that it brings, and where the
// module or libsystemd is missing, only the strap is refused, in one line.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ble/standin_bluez.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::StandInBluez;
using testing_support::TempFolder;
using testing_support::write_file;

const std::string kBeatrec = BEAT_BINARY_DIR "/recorder/beatrec";
const std::string kModule = BEAT_BINARY_DIR "/" BEAT_MODULE_SUBDIR "/beat-bluez.so";
const std::vector<std::string> kSimulated{"--display=headless", "--clock=virtual",
                                          "--sensor=sim:" BEAT_RR_DIR "/nsrdb-16265-seg171-normal.rr"};

// libsystemd and the libraries that it needs.
const char* const kSystemdLibraries[] = {"libsystemd.so", "libcap.so", "libgcrypt.so",   "liblzma.so",
                                         "libzstd.so",    "liblz4.so", "libgpg-error.so"};

// The shared objects that the dynamic loader mapped, as LD_DEBUG=files
// tells them: one "file=NAME [...]" a library.
std::vector<std::string> mapped(const std::string& err) {
  std::vector<std::string> files;
  for (size_t at = 0; (at = err.find("file=", at)) != std::string::npos;) {
    at += 5;
    files.push_back(err.substr(at, err.find_first_of(" \t\n", at) - at));
  }
  return files;
}

bool maps(const std::vector<std::string>& files, const std::string& library) {
  for (const std::string& f : files) {
    if (f.find(library) != std::string::npos) return true;
  }
  return false;
}

TEST(BusModule, ARecordingFromAnotherSensorMapsNoLibsystemd) {
  TempFolder work;
  const auto plain = run_program(kBeatrec, kSimulated, work.path(), "abc\n", {{"LD_DEBUG", "files"}});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::string> files = mapped(plain.err);
  // The loader did tell what it mapped.
  ASSERT_TRUE(maps(files, "libpng")) << plain.err;
  for (const char* library : kSystemdLibraries) EXPECT_FALSE(maps(files, library)) << library;

  // A strap maps it.
  StandInBluez bluez("\"devices\": []");
  const auto listing = run_program(kBeatrec, {"--list-sensors"}, work.path(), "",
                                   {{"LD_DEBUG", "files"}, {"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_TRUE(maps(mapped(listing.err), "libsystemd.so")) << listing.err;
}

// beatrec copied into a tree of its own, as an installation that lacks the
// module, or has one whose libsystemd is not installed: the copy looks for
// its modules only beside itself, never in the build folder.
TEST(BusModule, WithoutTheModuleOrLibsystemdOnlyTheStrapIsRefusedInOneLine) {
  struct Case {
    const char* what;
    bool module;
    const char* message;
  };
  const Case cases[] = {
      {"no module", false, "the Bluetooth module beat-bluez.so is not installed (looked for "},
      {"no libsystemd", true,
       "cannot be loaded: libsystemd.so.9: cannot open shared object file: No such file or "
       "directory; a strap needs it and libsystemd (Debian package libsystemd0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tree;
    fs::create_directories(tree.path() / "recorder");
    fs::copy_file(kBeatrec, tree / "recorder/beatrec");
    if (c.module) {
      // The module as built, but needing a libsystemd of another soname,
      // which no machine has: what the loader meets where libsystemd is
      // not installed. Both names are of one length, so that the module
      // stays whole.
      std::string bytes = read_file(kModule);
      const std::string soname("libsystemd.so.0\0", 16);
      size_t at = bytes.find(soname);
      ASSERT_NE(at, std::string::npos);
      for (; at != std::string::npos; at = bytes.find(soname, at)) bytes[at + 14] = '9';
      fs::create_directories(tree.path() / BEAT_MODULE_SUBDIR);
      write_file(tree / BEAT_MODULE_SUBDIR "/beat-bluez.so", bytes);
    }
    const std::string beatrec = tree / "recorder/beatrec";
    TempFolder work;
    // An empty bus: nothing may come as far as asking BlueZ.
    StandInBluez bluez("", false);
    const testing_support::Environment env{{"DBUS_SYSTEM_BUS_ADDRESS", bluez.address()}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--display=headless", "--sensor=ble"},
          std::vector<std::string>{"--list-sensors"}}) {
      SCOPED_TRACE(args.back());
      const auto run = run_program(beatrec, args, work.path(), "abc\n", env);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_TRUE(run.err.starts_with("beatrec: Bluetooth straps cannot be used: ")) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    // Everything else works.
    const auto recording = run_program(beatrec, kSimulated, work.path(), "abc\n", env);
    EXPECT_EQ(recording.status, 0) << recording.err;
    const std::string record = read_file(work / "Vexa1.dat");
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 100) << recording.err;
  }
}

}  // namespace
