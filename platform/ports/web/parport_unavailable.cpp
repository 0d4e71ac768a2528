// A web page cannot reach a printer port; the page offers its other
// sources of the pulse. Asking for a port says so, as a missing device does.

#include "platform/ports/parport.h"

namespace platform {

namespace {
[[noreturn]] void unavailable() {
  throw PortError("a web page has no printer port; use the simulated sensor");
}
}  // namespace

PpdevOps& system_ppdev_ops() { unavailable(); }

PpdevSource::PpdevSource(std::string device, PpdevOps& ops) : device_(std::move(device)), ops_(ops) {
  unavailable();
}
PpdevSource::~PpdevSource() {
  if (fd_ >= 0) ops_.close(fd_);
}
uint8_t PpdevSource::read_status() { unavailable(); }
std::string PpdevSource::describe() const { return device_; }
std::string PpdevSource::screen_name() const { return "порта " + device_; }

IoportSource::IoportSource(int address) : address_(address) { unavailable(); }
IoportSource::~IoportSource() = default;
uint8_t IoportSource::read_status() { unavailable(); }
std::string IoportSource::describe() const { return "I/O port " + std::to_string(address_); }
std::string IoportSource::screen_name() const { return "порта " + std::to_string(address_); }

}  // namespace platform
