// The printer port's status register through ppdev or through direct I/O.
// Each failure becomes one message that says what is wrong and what the
// operator can do about it, since this is the first thing a lab machine
// without the right permissions or driver set-up will show.

#include "platform/ports/parport.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define BEAT_HAVE_IOPORT 1
#endif

#include "base/result.h"

namespace platform {

namespace {

// Passes each call straight to the system and leaves errno as the call set it; PpdevSource reads
// errno after a failure to choose its message.
class SystemPpdevOps final : public PpdevOps {
 public:
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise hold the
  // port open after this one has closed it.
  int open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
  int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  int close(int fd) override { return ::close(fd); }
  std::string group_of(const char* path) override { return group_of_device(path); }
};

std::string no_port(const std::string& device) {
  return "no parallel port at " + device +
         " (is the ppdev module loaded? Without the sensor, use --sensor=sim)";
}

std::string in_use(const std::string& device) {
  return device + " is in use by another program (e.g. the lp printer driver)";
}

// An empty group means the lookup failed, and joining root would grant far more than the port, so
// neither case gets the usermod advice.
std::string no_permission(const std::string& device, const std::string& group) {
  if (group.empty() || group == "root") {
    return "no permission to use " + device + ": ask the administrator for read and write access to it";
  }
  return "no permission to use " + device + ", which belongs to the group '" + group +
         "': add yourself to it with 'sudo usermod -aG " + group + " $USER' and log in again";
}

// Pads to at least three digits: 5 gives 0x005 and 889 gives 0x379. A negative address is shown as
// unsigned, so -1 gives 0xffffffff, which still fits the buffer.
std::string hex(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string group_of_device(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  // The strings of `entry` are stored in this buffer, so it must live until gr_name has been
  // copied into the returned string.
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  // A group id with no entry is not an error for getgrgid_r: it returns 0 and leaves `found` null,
  // hence both tests.
  if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return "";
  }
  return found->gr_name;
}

PpdevOps& system_ppdev_ops() {
  static SystemPpdevOps ops;
  return ops;
}

// Keeps only a reference to `ops`, which must outlive the source because the destructor still
// calls it.
PpdevSource::PpdevSource(std::string device, PpdevOps& ops) : device_(std::move(device)), ops_(ops) {
  fd_ = ops_.open(device_.c_str(), O_RDWR);
  if (fd_ < 0) {
    // Saved at once, since the group lookup and the building of the message can change errno.
    const int error = errno;
    switch (error) {
      case ENOENT:
      case ENODEV:
      case ENXIO: throw PortError(no_port(device_));
      case EACCES:
      case EPERM: throw PortError(no_permission(device_, ops_.group_of(device_.c_str())));
      case EBUSY: throw PortError(in_use(device_));
      default: throw PortError("cannot open " + device_ + ": " + base::reason(error));
    }
  }
  // The driver only lets the status lines be read while the port is claimed.
  if (ops_.ioctl(fd_, PPCLAIM, nullptr) != 0) {
    const int error = errno;
    // The destructor does not run for a constructor that throws, so the descriptor has to be
    // closed here.
    ops_.close(fd_);
    fd_ = -1;
    switch (error) {
      case EBUSY: throw PortError(in_use(device_));
      case ENODEV:
      case ENXIO: throw PortError(no_port(device_));
      default: throw PortError("cannot claim " + device_ + ": " + base::reason(error));
    }
  }
}

PpdevSource::~PpdevSource() {
  if (fd_ < 0) return;
  // Undoes the constructor in reverse: the claim is given up while the descriptor is still open.
  ops_.ioctl(fd_, PPRELEASE, nullptr);
  ops_.close(fd_);
}

uint8_t PpdevSource::read_status() {
  unsigned char status = 0;
  if (ops_.ioctl(fd_, PPRSTATUS, &status) != 0) {
    throw PortError("lost the parallel port " + device_ + ": " + base::reason(errno));
  }
  return status;
}

std::string PpdevSource::describe() const { return "parallel port " + device_ + " (ppdev)"; }
std::string PpdevSource::screen_name() const { return "порта " + device_; }

#if BEAT_HAVE_IOPORT

IoportSource::IoportSource(int address) : address_(address) {
  // ioperm reaches only the first 0x400 ports; beyond them it would take
  // iopl, which opens every port at once, and that is not worth the risk.
  if (address_ < 0 || address_ > 0x3FF) {
    throw PortError("I/O address " + hex(address_) +
                    " is out of reach: direct port access covers 0x000 to 0x3ff");
  }
  // Asks for exactly one port, the status register. Linux grants this to the calling thread, and
  // inb without the grant faults instead of returning an error.
  if (ioperm(static_cast<unsigned long>(address_), 1, 1) != 0) {
    const int error = errno;
    if (error == EPERM) {
      throw PortError("direct port access to " + hex(address_) +
                      " needs root (the CAP_SYS_RAWIO capability); run as root, or use "
                      "--sensor=parport");
    }
    if (error == ENOSYS) {
      throw PortError(
          "direct port I/O is not available on this machine (the kernel does not offer "
          "it); use --sensor=parport");
    }
    throw PortError("no direct access to I/O address " + hex(address_) + ": " + base::reason(error));
  }
}

IoportSource::~IoportSource() { ioperm(static_cast<unsigned long>(address_), 1, 0); }

uint8_t IoportSource::read_status() { return inb(static_cast<unsigned short>(address_)); }

#else

IoportSource::IoportSource(int address) : address_(address) {
  // Throws every time, so no object of this class comes to exist in this build; the members below
  // only complete the interface.
  throw PortError("direct port I/O is not available on this machine; use --sensor=parport");
}

IoportSource::~IoportSource() = default;

uint8_t IoportSource::read_status() { return 0xFF; }

#endif

std::string IoportSource::screen_name() const { return "порта " + hex(address_); }

std::string IoportSource::describe() const {
  return "parallel port status register " + hex(address_) + " (direct I/O)";
}

}  // namespace platform
