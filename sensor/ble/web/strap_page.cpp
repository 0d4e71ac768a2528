// The chest strap in the web page. The page reaches the strap through the
// browser (Web Bluetooth): it asks the browser's chooser for a device with
// the Heart Rate Service, connects, subscribes to the Heart Rate
// Measurement, and hands the raw bytes of each measurement to the functions
// at the end of this file, between two turns of the program's flow. They go
// through the same parser as on the lab's PCs, and the recording takes the
// strap's own RR intervals as natively: rounded to whole ms, damaged
// measurements and impossible intervals counted and left out, the same
// ends with the same messages.
//
// Everything that can go wrong before the recording (no Web Bluetooth, the
// chooser cancelled, a device without the service) has happened in the
// page by the time the program starts; making the Strap says it, as the
// native strap says its faults, and the run ends with the same status.
// The page runs one program at a time, so there is one strap at a time.

#include <emscripten.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/pc/host_turn.h"
#include "sensor/ble/heart_rate.h"
#include "sensor/ble/strap.h"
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

constexpr int64_t kSilence_ns = 5'000'000'000;

class PageStrap {
 public:
  void take_value(std::span<const uint8_t> value) {
    const auto m = parse_heart_rate(value);
    if (!m) {
      ++malformed_;
      return;
    }
    if (const bool lost = m->contact == SkinContact::lost; lost != contact_lost_) {
      contact_lost_ = lost;
      ++contact_changes_;
    }
    if (m->rr_1024.empty()) {
      ++without_rr_;
      return;
    }
    ever_rr_ = true;
    for (const uint16_t rr : m->rr_1024) {
      const int ms = rr_to_ms(rr);
      if (ms < BeatSource::kShortestInterval_ms) {
        ++too_short_;
        continue;
      }
      feed_.push(ms);
      follows_rate_.push_back(rr_follows_heart_rate(ms, m->heart_rate_bpm));
    }
  }

  void lost() {
    feed_.end("Пульсометр отключился", "the strap disconnected (out of reach, or its battery is flat)");
  }

  uint8_t read_status() {
    report_contact();
    platform::host_turn_if_due();
    return feed_.pulse_high() ? kPulseBit : 0;
  }

  void start_beats() {
    feed_.start();
    follows_rate_.clear();
    malformed_ = 0;
    too_short_ = 0;
    taken_ = 0;
    taken_following_rate_ = 0;
  }

  // The next interval, or the end; the page has its turn meanwhile, which
  // is when the strap's measurements arrive.
  BeatWait next_beat(int timeout_ms) {
    report_contact();
    if (const auto ready = take()) return *ready;
    platform::host_turn(timeout_ms);
    report_contact();
    if (const auto ready = take()) return *ready;
    BeatWait wait;
    if (feed_.silent_ns() > kSilence_ns) {
      if (!ever_rr_ && without_rr_ > 0) {
        return BeatWait::ended(
            "Пульсометр передаёт частоту пульса, но не интервалы RR: для записи нужен пульсометр, "
            "передающий интервалы RR",
            "the strap sends its heart rate but no RR intervals; recording needs a strap that "
            "sends RR intervals");
      }
      return BeatWait::ended("Пульсометр молчит: нет интервалов RR в течение 5 с",
                             "the strap is silent: no RR interval for 5 s");
    }
    return wait;
  }

  std::optional<BeatWait> gone() const { return feed_.gone(); }

  void on_contact_change(std::function<void(bool, uint64_t)> hook) { contact_hook_ = std::move(hook); }

  uint64_t malformed_ = 0;
  uint64_t too_short_ = 0;
  uint64_t taken_ = 0;
  uint64_t taken_following_rate_ = 0;

 private:
  std::optional<BeatWait> take() {
    std::optional<BeatWait> ready = feed_.take();
    if (ready && ready->kind == BeatWait::Kind::beat) {
      ++taken_;
      if (follows_rate_.front()) ++taken_following_rate_;
      follows_rate_.pop_front();
    }
    return ready;
  }

  // A contact that comes and goes is told at its first change, then at
  // most once every kContactReport_ms with the number of changes since.
  void report_contact() {
    const uint64_t changes = contact_changes_ - contact_told_;
    if (changes == 0 || !contact_hook_) return;
    const int64_t now = web::wall_ns();
    const int64_t every_ns = int64_t{BeatSource::kContactReport_ms} * 1'000'000;
    if (contact_told_ns_ != 0 && now - contact_told_ns_ < every_ns) return;
    contact_told_ = contact_changes_;
    contact_told_ns_ = now;
    contact_hook_(contact_lost_, changes);
  }

  web::BeatFeed feed_;
  std::deque<bool> follows_rate_;  // of each interval in the feed, in turn
  bool ever_rr_ = false;
  uint64_t without_rr_ = 0;
  bool contact_lost_ = false;
  uint64_t contact_changes_ = 0;
  uint64_t contact_told_ = 0;
  int64_t contact_told_ns_ = 0;
  std::function<void(bool, uint64_t)> contact_hook_;
};

std::unique_ptr<PageStrap> the_strap;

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
  the_strap = std::make_unique<PageStrap>();
}

Strap::~Strap() { the_strap.reset(); }

uint8_t Strap::read_status() { return the_strap->read_status(); }

std::string Strap::describe() const {
  return "Bluetooth heart-rate strap" + (name_.empty() ? std::string() : " " + name_) +
         ", notifications through " + how_subscribed_;
}

// The counts that the recorder reads after the recording are the strap's
// own members; they follow the page strap's at each step.
void Strap::start_beats() {
  the_strap->start_beats();
  malformed_ = 0;
  too_short_ = 0;
  taken_ = 0;
  taken_following_rate_ = 0;
}

BeatWait Strap::next_beat(int timeout_ms) {
  BeatWait wait = the_strap->next_beat(timeout_ms);
  malformed_ = the_strap->malformed_;
  too_short_ = the_strap->too_short_;
  taken_ = the_strap->taken_;
  taken_following_rate_ = the_strap->taken_following_rate_;
  return wait;
}

std::optional<BeatWait> Strap::gone() const { return the_strap->gone(); }

void Strap::on_contact_change(std::function<void(bool, uint64_t)> hook) {
  the_strap->on_contact_change(std::move(hook));
}

}  // namespace sensor::ble

// The page's side: the bytes of a measurement, and the strap's going.
extern "C" {

EMSCRIPTEN_KEEPALIVE void beat_strap_value(int size) {
  if (sensor::ble::the_strap) sensor::ble::the_strap->take_value(sensor::web::handed_over(size));
}

EMSCRIPTEN_KEEPALIVE void beat_strap_lost() {
  if (sensor::ble::the_strap) sensor::ble::the_strap->lost();
}

}  // extern "C"
