#pragma once
// A private system bus with a stand-in BlueZ on it, for one test: a real
// dbus-daemon with a configuration of its own, and python3-dbusmock serving
// the objects of tests/ble/bluez_strap.py. DBUS_SYSTEM_BUS_ADDRESS points
// the code under test (and the programs the test starts) at it. Both
// processes end with the fixture.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace testing_support {

struct BusPolicy {
  // Whether the bus lets clients call BlueZ at all; false stands for a
  // machine whose policy keeps the user out.
  bool bluez_allowed = true;
};

class StandInBluez {
 public:
  // `parameters`: the JSON members for the stand-in (without log and
  // played, which the fixture adds). `serve`: false leaves the bus without
  // any BlueZ on it.
  explicit StandInBluez(const std::string& parameters, bool serve = true, BusPolicy policy = {})
      : folder_("beat-ble") {
    const std::string socket = folder_ / "bus";
    address_ = "unix:path=" + socket;
    std::string config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>system</type><listen>" +
        address_ +
        "</listen><auth>EXTERNAL</auth>\n"
        "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>\n"
        "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>\n"
        "<allow send_type=\"method_return\"/><allow send_type=\"error\"/>\n"
        "<allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>\n"
        "<allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>\n";
    if (!policy.bluez_allowed) config += "<deny send_destination=\"org.bluez\"/>\n";
    config += "</policy></busconfig>\n";
    write_file(folder_ / "bus.conf", config);
    daemon_ = start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + (folder_ / "bus.conf")});
    wait_for([&] { return exists(socket); }, "the private bus did not start");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    if (!serve) return;

    std::string json = "{\"log\": \"" + log_path() + "\", \"played\": \"" + played_path() + "\"";
    if (!parameters.empty()) json += ", " + parameters;
    json += "}";
    mock_ = start({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t",
                   std::string(BEAT_SOURCE_DIR) + "/tests/ble/bluez_strap.py", "-p", json},
                  folder_ / "mock.out");
    wait_for([&] { return read_file(log_path()).find("ready") != std::string::npos; },
             "the stand-in BlueZ did not start: " + read_file(folder_ / "mock.out"));
  }
  ~StandInBluez() {
    stop(mock_);
    stop(daemon_);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  StandInBluez(const StandInBluez&) = delete;
  StandInBluez& operator=(const StandInBluez&) = delete;

  const std::string& address() const { return address_; }
  // The calls of interest that the stand-in got, one a line.
  std::string calls() const { return read_file(log_path()); }
  // The RR intervals (1/1024 s) that the stand-in sent, one a line.
  std::vector<int> played() const {
    std::vector<int> out;
    const std::string text = read_file(played_path());
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      out.push_back(std::stoi(text.substr(at, end - at)));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }

 private:
  std::string log_path() const { return folder_ / "calls.log"; }
  std::string played_path() const { return folder_ / "played"; }

  static bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  template <class Ready>
  static void wait_for(Ready ready, const std::string& failure) {
    for (int i = 0; i < 200; ++i) {
      if (ready()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error(failure);
  }

  pid_t start(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
      FILE* out = std::fopen(output.c_str(), "w");
      if (out) {
        ::dup2(fileno(out), 1);
        ::dup2(fileno(out), 2);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }
  static void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  TempFolder folder_;
  std::string address_;
  pid_t daemon_ = -1;
  pid_t mock_ = -1;
};

}  // namespace testing_support
