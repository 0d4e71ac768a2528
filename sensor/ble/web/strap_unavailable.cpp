// A web page reaches no Bluetooth strap through BlueZ: the page's build has
// neither the system bus nor the library for it, and offers the simulated
// sensor alone. Asking for a strap says so, as a missing adapter does.

#include "sensor/ble/strap.h"

namespace sensor::ble {

struct BusConnection {};

namespace {
[[noreturn]] void unavailable() {
  throw BleError("a web page reaches no Bluetooth strap; use the simulated sensor");
}
}  // namespace

std::vector<SeenDevice> list_straps() { unavailable(); }

Strap::Strap(const std::string& address) : address_(address) { unavailable(); }
Strap::~Strap() = default;
uint8_t Strap::read_status() { unavailable(); }
std::string Strap::describe() const { return "Bluetooth heart-rate strap " + address_; }
void Strap::start_beats() { unavailable(); }
sensor::BeatWait Strap::next_beat(int timeout_ms) {
  (void)timeout_ms;
  unavailable();
}
std::optional<sensor::BeatWait> Strap::gone() const { return std::nullopt; }
void Strap::on_contact_change(std::function<void(bool, uint64_t)> hook) {
  contact_hook_ = std::move(hook);
}

}  // namespace sensor::ble
