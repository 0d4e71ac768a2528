// The chest strap in the web page. The page reaches the strap through the
// browser (Web Bluetooth): it asks the browser's chooser for a device with
// the Heart Rate Service, connects, subscribes to the Heart Rate
// Measurement, and hands the raw bytes of each measurement to the functions
// at the end of this file, between two turns of the program's flow. They go
// to the same beats as on the lab's PCs (strap_beats.h), so that the
// recording takes the strap's own RR intervals as natively: rounded to
// whole ms, damaged measurements and impossible intervals counted and left
// out, the same ends with the same messages.
//
// Everything that can go wrong before the recording (no Web Bluetooth, the
// chooser cancelled, a device without the service) has happened in the
// page by the time the program starts; making the Strap says it, as the
// native strap says its faults, and the run ends with the same status.
// The page runs one program at a time, so there is one strap at a time.

#include <emscripten.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/host_turn.h"
#include "sensor/ble/strap.h"
#include "sensor/ble/strap_beats.h"
#include "sensor/web/beat_feed.h"
#include "sensor/web/handover.h"
#include "sensor/wiring.h"

namespace sensor::ble {

struct BusConnection {};

namespace {

// The strap the page connected: its name into `text`, or what kept the
// page from connecting one. Returns whether there is one.
EM_JS(int, page_strap, (char* text, int size), {
  const strap = Module.beatStrap;
  const ok = !!strap && !strap.problem;
  const said = !strap ? "the page has connected no heart-rate strap"
               : ok   ? (strap.name || "")
                      : strap.problem;
  stringToUTF8(said, text, size);
  return ok ? 1 : 0;
});

// The beats of the strap that the page has connected, for its handlers.
StrapBeats* page_beats = nullptr;

}  // namespace

std::vector<SeenDevice> list_straps() {
  throw BleError("a web page lists no straps: the browser's chooser shows the straps in reach");
}

Strap::Strap(const std::string& address) : address_(address) {
  std::vector<char> text(512);
  const bool connected = page_strap(text.data(), static_cast<int>(text.size())) != 0;
  if (!connected) throw BleError(text.data());
  name_ = text.data();
  how_subscribed_ = "the browser (Web Bluetooth)";
  beats_.heard_at(web::wall_ns());
  page_beats = &beats_;
}

Strap::~Strap() { page_beats = nullptr; }

uint8_t Strap::read_status() {
  report_contact();
  platform::host_turn_if_due();
  return beats_.pulse_high(web::wall_ns()) ? kPulseBit : 0;
}

std::string Strap::describe() const {
  return "Bluetooth heart-rate strap" + (name_.empty() ? std::string() : " " + name_) +
         ", notifications through " + how_subscribed_;
}

void Strap::start_beats() { beats_.start(web::wall_ns()); }

// The next interval, or the end; the page has its turn meanwhile, which is
// when the strap's measurements arrive.
BeatWait Strap::next_beat(int timeout_ms) {
  report_contact();
  if (const auto ready = beats_.take(web::wall_ns())) return *ready;
  platform::host_turn(timeout_ms);
  report_contact();
  return beats_.next(web::wall_ns());
}

std::optional<BeatWait> Strap::gone() const { return beats_.gone(); }

void Strap::on_contact_change(std::function<void(bool, uint64_t)> hook) { contact_hook_ = std::move(hook); }

void Strap::report_contact() {
  if (!contact_hook_) return;
  if (const auto news = beats_.contact_news(web::wall_ns())) contact_hook_(news->lost, news->changes);
}

}  // namespace sensor::ble

// The page's side: the bytes of a measurement, and the strap's going.
extern "C" {

EMSCRIPTEN_KEEPALIVE void beat_strap_value(int size) {
  if (sensor::ble::page_beats) sensor::ble::page_beats->take_value(sensor::web::handed_over(size));
}

EMSCRIPTEN_KEEPALIVE void beat_strap_lost() {
  if (sensor::ble::page_beats) sensor::ble::page_beats->end(sensor::ble::strap_disconnected());
}

}  // extern "C"
