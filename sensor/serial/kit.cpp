// The kit's port through termios. Each fault at opening becomes one
// message that says what is wrong and what the operator can do, as the
// printer port's do; each fault later ends the recording with a message of
// its own. What the kit's lines become is kit_beats.cpp's.

#include "sensor/serial/kit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "base/result.h"

namespace sensor::serial {

namespace {

using platform::PortError;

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
  return "no permission to read the serial port " + device + ", which belongs to the group '" + group +
         "': add yourself to it with 'sudo usermod -aG " + group + " $USER' and log in again";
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
    throw PortError("cannot open the serial port " + device + ": " + base::reason(errno));
  }
  if (!S_ISCHR(st.st_mode)) {
    throw PortError(no_serial_port(device, S_ISDIR(st.st_mode) ? "it is a folder" : "it is no device"));
  }
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int error = errno;
  switch (error) {
    case EACCES:
    case EPERM: throw PortError(no_permission(device, platform::group_of_device(device)));
    case EBUSY:
      throw PortError(device +
                      " is in use by another program (such as the serial monitor of the "
                      "Arduino IDE); close it");
    case ENXIO:
    case ENODEV:
      throw PortError("no serial port at " + device +
                      " (its device is gone): plug in the pulse "
                      "kit's board");
    default: throw PortError("cannot open the serial port " + device + ": " + base::reason(error));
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
                      " baud: " + base::reason(errno));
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
    const std::string why = n == 0 ? "it hung up" : base::reason(errno);
    for (const long interval : intervals) take_beat(interval);
    unplugged(why);
    return;
  }
  for (const long interval : intervals) take_beat(interval);
  if ((fd.revents & (POLLHUP | POLLERR)) != 0) {
    unplugged("it hung up");
  }
}

}  // namespace sensor::serial
