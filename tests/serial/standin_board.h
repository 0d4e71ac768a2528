#pragma once
// A stand-in for a pulse kit's board on the far end of a pseudo-terminal.
// The program under test opens the terminal's device as it would open the
// board's USB serial port; the board waits for that, sends what a board
// sends while it starts up after the reset that opening causes, and 2.5 s
// after the opening plays its script: one piece of text after another,
// each a few ms apart. Then it stays connected until it is destroyed, or,
// to stand for a cable pulled out, hangs up at once.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class StandInBoard {
 public:
  struct Script {
    // Sent as soon as the device is opened: a board's start-up, which the
    // program must drop.
    std::string at_reset = "0\r\n\xF0\x0F garbage of the bootloader\r\nQ9\r\n";
    std::vector<std::string> pieces;
    bool unplug_after = false;
  };

  explicit StandInBoard(Script script) : script_(std::move(script)) {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
    device_ = name;
    // The program under test must not hold the board's end too, or pulling
    // the cable out would leave its port connected.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Only the program under test holds the device open from now on, so
    // that its opening shows on the master.
    ::close(slave);
    thread_ = std::thread([this] { play(); });
  }
  ~StandInBoard() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
  }
  StandInBoard(const StandInBoard&) = delete;
  StandInBoard& operator=(const StandInBoard&) = delete;

  const std::string& device() const { return device_; }

  // The pieces of the visualizer's output for each of `intervals`, as the
  // PulseSensor Playground library prints them: samples, then per beat its
  // rate and its interval, each line ended by CR LF.
  static std::vector<std::string> visualizer(const std::vector<int>& intervals) {
    std::vector<std::string> pieces;
    for (const int ms : intervals) {
      pieces.push_back("S512\r\nS530\r\nS601\r\nB" + std::to_string(60000 / ms) + "\r\nQ" +
                       std::to_string(ms) + "\r\n");
    }
    return pieces;
  }
  // One interval per line, as a minimal sketch prints them.
  static std::vector<std::string> plain(const std::vector<int>& intervals) {
    std::vector<std::string> pieces;
    for (const int ms : intervals) pieces.push_back(std::to_string(ms) + "\r\n");
    return pieces;
  }

 private:
  void send(const std::string& text) {
    size_t done = 0;
    while (done < text.size() && !stop_) {
      const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Reads and forgets what the program under test sends, so that nothing
  // it echoes before it has set the port up can stall the board.
  void drain() {
    char buffer[256];
    pollfd fd{master_, POLLIN, 0};
    while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0 &&
           ::read(master_, buffer, sizeof buffer) > 0) {}
  }

  void play() {
    // Until a program opens the device, the master reads as hung up.
    for (;;) {
      if (stop_) return;
      pollfd fd{master_, POLLOUT, 0};
      ::poll(&fd, 1, 0);
      if ((fd.revents & POLLHUP) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto opened = std::chrono::steady_clock::now();
    send(script_.at_reset);
    while (!stop_ && std::chrono::steady_clock::now() - opened < std::chrono::milliseconds(2500)) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const std::string& piece : script_.pieces) {
      if (stop_) return;
      drain();
      send(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    if (script_.unplug_after) {
      ::close(master_);
      master_ = -1;
    }
  }

  Script script_;
  int master_ = -1;
  std::string device_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_support
