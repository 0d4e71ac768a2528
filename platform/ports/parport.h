#pragma once
// The real printer port as a status source, in the two ways Linux allows:
// the ppdev driver (/dev/parportN; the status register is read with the
// PPRSTATUS ioctl, and needs only membership of the device's group) or
// direct port I/O on x86 (ioperm and inb on the status register, base + 1,
// which needs root).
//
// The ppdev system calls go through PpdevOps so that opening, claiming,
// reading and every way they fail can be exercised without the hardware.

#include <cstdint>
#include <string>

#include "platform/ports/port.h"

namespace platform {

inline constexpr const char* kDefaultParport = "/dev/parport0";

// open, ioctl and close as the system offers them: -1 and errno on failure.
class PpdevOps {
 public:
  virtual ~PpdevOps() = default;
  virtual int open(const char* path, int flags) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int close(int fd) = 0;
  // The name of the group that owns `path`; empty when it cannot be told.
  virtual std::string group_of(const char* path) = 0;
};

// The real system calls.
PpdevOps& system_ppdev_ops();

class PpdevSource final : public StatusSource {
 public:
  // Opens and claims the port; throws PortError with what went wrong and
  // what to do about it.
  explicit PpdevSource(std::string device = kDefaultParport, PpdevOps& ops = system_ppdev_ops());
  ~PpdevSource() override;
  PpdevSource(const PpdevSource&) = delete;
  PpdevSource& operator=(const PpdevSource&) = delete;

  // Throws PortError when the port stops answering (it has been taken away).
  uint8_t read_status() override;
  std::string describe() const override;
  std::string screen_name() const override;

 private:
  std::string device_;
  PpdevOps& ops_;
  int fd_ = -1;
};

inline constexpr int kDefaultStatusAddress = 0x379;

class IoportSource final : public StatusSource {
 public:
  // `address` is the status register itself (base + 1: 0x379 for the first
  // port at 0x378). Throws PortError when access is refused or impossible.
  explicit IoportSource(int address = kDefaultStatusAddress);
  ~IoportSource() override;
  IoportSource(const IoportSource&) = delete;
  IoportSource& operator=(const IoportSource&) = delete;

  uint8_t read_status() override;
  std::string describe() const override;
  std::string screen_name() const override;

 private:
  int address_;
};

}  // namespace platform
