// The kit's port through termios. Each fault at opening becomes one
// message that says what is wrong and what the operator can do, as the
// printer port's do; each fault later ends the recording with a message of
// its own.

#include "sensor/serial/kit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "sensor/wiring.h"

namespace sensor::serial {

namespace {

using platform::PortError;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

speed_t speed_of(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 2000000: return B2000000;
    default: return B0;
  }
}

std::string no_permission(const std::string& device, const std::string& group) {
  if (group.empty() || group == "root") {
    return "no permission to read the serial port " + device +
           ": ask the administrator for read access to it";
  }
  return "no permission to read the serial port " + device + ", which belongs to the group '" +
         group + "': add yourself to it with 'sudo usermod -aG " + group +
         " $USER' and log in again";
}

std::string no_serial_port(const std::string& device, const std::string& what) {
  return device + " is no serial port (" + what +
         "); name the pulse kit's port, such as /dev/ttyACM0 (beatrec --list-sensors lists them)";
}

// Opens the device for reading without waiting for a carrier and without
// becoming its controlling terminal. Only a character device is opened:
// opening anything else could have effects of its own, and none of it
// is a serial port.
int open_port(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw PortError("no serial port at " + device +
                      ": plug in the pulse kit's board, or name its port with "
                      "--sensor=serial:DEVICE (beatrec --list-sensors lists them)");
    }
    throw PortError("cannot open the serial port " + device + ": " + std::strerror(errno));
  }
  if (!S_ISCHR(st.st_mode)) {
    throw PortError(no_serial_port(device, S_ISDIR(st.st_mode) ? "it is a folder" : "it is no device"));
  }
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int error = errno;
  switch (error) {
    case EACCES:
    case EPERM:
      throw PortError(no_permission(device, platform::group_of_device(device)));
    case EBUSY:
      throw PortError(device + " is in use by another program (such as the serial monitor of the "
                      "Arduino IDE); close it");
    case ENXIO:
    case ENODEV:
      throw PortError("no serial port at " + device + " (its device is gone): plug in the pulse "
                      "kit's board");
    default:
      throw PortError("cannot open the serial port " + device + ": " + std::strerror(error));
  }
}

}  // namespace

Kit::Kit(std::string device, int baud) : device_(std::move(device)), baud_(baud) {
  fd_ = open_port(device_);
  try {
    if (::tcgetattr(fd_, &saved_) != 0) throw PortError(no_serial_port(device_, "it has no line settings"));
    termios raw = saved_;
    ::cfmakeraw(&raw);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A read returns what is there, or EAGAIN on an empty port, and 0 only
    // on a port that has hung up.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::cfsetispeed(&raw, speed_of(baud_)) != 0 || ::cfsetospeed(&raw, speed_of(baud_)) != 0 ||
        ::tcsetattr(fd_, TCSANOW, &raw) != 0) {
      throw PortError("cannot set the serial port " + device_ + " to " + std::to_string(baud_) +
                      " baud: " + std::strerror(errno));
    }
    // Whatever waited in the port from before is not the kit's now.
    ::tcflush(fd_, TCIFLUSH);
  } catch (...) {
    ::close(fd_);
    throw;
  }
  opened_ns_ = now_ns();
}

Kit::~Kit() {
  // The port is left as it was found for the next program.
  ::tcsetattr(fd_, TCSANOW, &saved_);
  ::close(fd_);
}

std::string Kit::describe() const {
  return "serial pulse kit on " + device_ + " at " + std::to_string(baud_) + " baud";
}

std::string Kit::what_to_check() const {
  return "check the kit's USB cable and sensor, and that its sketch prints the beats at " +
         std::to_string(baud_) + " baud";
}

void Kit::take(int timeout_ms) {
  if (ended_) return;
  pollfd fd{fd_, POLLIN, 0};
  if (::poll(&fd, 1, timeout_ms) <= 0) return;
  uint8_t buffer[512];
  std::vector<long> intervals;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      const std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
      if (now_ns() - opened_ns_ < kSettle_ns) {
        reader_.drop(bytes);
      } else {
        reader_.read(bytes, intervals);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // A USB port that is unplugged hangs up (0), and the other end of a
    // port that goes away gives EIO.
    const std::string why = n == 0 ? "it hung up" : std::strerror(errno);
    for (const long interval : intervals) take_beat(interval);
    end("Датчик отключён: порт " + device_ + " пропал",
        "the kit was unplugged: the serial port " + device_ + " went away (" + why + ")");
    return;
  }
  for (const long interval : intervals) take_beat(interval);
  if ((fd.revents & (POLLHUP | POLLERR)) != 0) {
    end("Датчик отключён: порт " + device_ + " пропал",
        "the kit was unplugged: the serial port " + device_ + " went away (it hung up)");
  }
}

void Kit::take_beat(long interval_ms) {
  pulse_.add(interval_ms);
  if (!started_ || ended_) return;
  if (interval_ms < kShortestInterval_ms || interval_ms > kLongestInterval_ms) {
    const std::string ms = std::to_string(interval_ms);
    const std::string range =
        std::to_string(kShortestInterval_ms) + " to " + std::to_string(kLongestInterval_ms);
    end("Датчик прислал интервал " + ms + " мс, а в записи бывают только от " +
            std::to_string(kShortestInterval_ms) + " до " + std::to_string(kLongestInterval_ms) + " мс",
        "the kit sent an interval of " + ms + " ms, and a record holds only " + range + " ms");
    return;
  }
  beats_.push_back(static_cast<int>(interval_ms));
}

void Kit::end(std::string problem, std::string problem_en) {
  if (ended_) return;
  ended_ = true;
  end_problem_ = std::move(problem);
  end_problem_en_ = std::move(problem_en);
}

uint8_t Kit::read_status() {
  // The readiness screen reads the line as fast as it draws; the port is
  // looked at only every few ms of that.
  const int64_t now = now_ns();
  if (now - last_take_ns_ >= 2'000'000) {
    last_take_ns_ = now;
    take(0);
  }
  return pulse_.high(now) ? kPulseBit : 0;
}

void Kit::start_beats() {
  take(0);
  beats_.clear();
  reader_.reset_counts();
  started_ = true;
  last_beat_ns_ = now_ns();
}

BeatWait Kit::next_beat(int timeout_ms) {
  if (beats_.empty()) take(timeout_ms);
  BeatWait wait;
  if (!beats_.empty()) {
    wait.kind = BeatWait::Kind::beat;
    wait.rr_ms = beats_.front();
    beats_.pop_front();
    last_beat_ns_ = now_ns();
    return wait;
  }
  if (ended_) return {BeatWait::Kind::ended, 0, end_problem_, end_problem_en_};
  if (now_ns() - last_beat_ns_ > kSilence_ns) return silent();
  return wait;
}

// Why no beat came for 5 s, from what did come.
BeatWait Kit::silent() const {
  const KitLineCounts& counts = reader_.counts();
  if (counts.unreadable > 0 && !counts.any_readable()) {
    return {BeatWait::Kind::ended, 0,
            "Датчик передаёт только нечитаемые строки: проверьте скорость порта (" +
                std::to_string(baud_) + " бод) и программу платы",
            "the kit sends only lines that are neither the PulseSensor visualizer's nor one "
            "interval per line, as at a wrong baud rate: set its sketch to " +
                std::to_string(baud_) + " baud, or name its rate with --sensor=serial:DEVICE,BAUD"};
  }
  if (counts.samples > 0) {
    return {BeatWait::Kind::ended, 0, "Датчик передаёт сигнал, но не удары в течение 5 с",
            "the kit sends its signal but no beat for 5 s; fit the sensor snugly on the finger or "
            "earlobe, and keep still"};
  }
  return {BeatWait::Kind::ended, 0, "Датчик молчит: нет ударов в течение 5 с",
          "the kit is silent: no beat for 5 s"};
}

std::vector<std::string> Kit::after_recording() const {
  const uint64_t unreadable = reader_.counts().unreadable;
  if (unreadable == 0) return {};
  return {std::to_string(unreadable) +
          " of the kit's lines were neither the PulseSensor visualizer's (S, B, Q) nor one interval "
          "per line, and were not taken as beats"};
}

}  // namespace sensor::serial
