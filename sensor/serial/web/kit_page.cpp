// The serial pulse kit in the web page. The page reaches the kit's port
// through the browser (Web Serial): it asks the browser for the port, opens
// it at 115200 baud, 8N1, and hands every chunk of bytes that the port
// gives to the functions at the end of this file, between two turns of the
// program's flow. They go to the same line reader as on the lab's PCs, and
// from there the kit is the native one: the same beats, the same counts,
// the same ends with the same messages. What arrives in the first 2 s
// after the page opened the port is dropped, as natively after opening,
// judged by when it arrived.
//
// What can go wrong before the recording (no Web Serial, the chooser
// cancelled, a port that will not open) has happened in the page by the
// time the program starts; making the Kit says it, as the native kit says
// its faults at opening. The page runs one program at a time, so there is
// one kit at a time.

#include <emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pc/host_turn.h"
#include "platform/ports/port.h"
#include "sensor/serial/kit.h"
#include "sensor/web/beat_feed.h"
#include "sensor/web/handover.h"

namespace sensor::serial {

namespace {

// The port the page opened: its name into `text` (or what kept the page
// from opening one), and how long ago it was opened into `opened_ms_ago`.
// Returns whether there is one.
EM_JS(int, page_kit, (char* text, int size, double* opened_ms_ago), {
  const kit = Module.beatSerial;
  const ok = !!kit && !kit.problem;
  const said = !kit ? "the page has opened no serial port" : ok ? (kit.name || "") : kit.problem;
  stringToUTF8(said, text, size);
  HEAPF64[opened_ms_ago >> 3] = ok ? performance.now() - kit.openedMs : 0;
  return ok ? 1 : 0;
});

// What the page has handed over since the kit last took it: the bytes that
// arrived while the board was still starting up, then those after, and
// whether the port went away.
struct HandedOver {
  bool open = false;
  int64_t settled_ns = 0;  // when the start-up is over
  std::vector<uint8_t> settling;
  std::vector<uint8_t> bytes;
  bool lost = false;
};
HandedOver handed;

}  // namespace

Kit::Kit(std::string device, int baud) : device_(std::move(device)), baud_(baud) {
  std::vector<char> text(512);
  double opened_ms_ago = 0;
  if (page_kit(text.data(), static_cast<int>(text.size()), &opened_ms_ago) == 0) {
    throw platform::PortError(text.data());
  }
  device_ = text[0] != '\0' ? text.data() : "the port chosen in the browser";
  opened_ns_ = web::wall_ns() - static_cast<int64_t>(opened_ms_ago * 1e6);
  handed = HandedOver{true, opened_ns_ + kSettle_ns, {}, {}, false};
}

Kit::~Kit() { handed = HandedOver{}; }

std::string Kit::describe() const {
  return "serial pulse kit on " + device_ + " (through the browser) at " + std::to_string(baud_) +
         " baud";
}

// The bytes come while the page has its turn: a wait for them is a turn
// of the page's, and a read that must not wait gives the page a turn now
// and then.
void Kit::take(int timeout_ms) {
  if (ended_) return;
  if (handed.bytes.empty() && handed.settling.empty() && !handed.lost) {
    if (timeout_ms > 0) {
      platform::host_turn(timeout_ms);
    } else {
      platform::host_turn_if_due();
    }
  }
  std::vector<long> intervals;
  reader_.drop(handed.settling);
  reader_.read(handed.bytes, intervals);
  handed.settling.clear();
  handed.bytes.clear();
  for (const long interval : intervals) take_beat(interval);
  if (handed.lost) unplugged("the browser lost it");
}

}  // namespace sensor::serial

// The page's side: the port's bytes, and the port's going.
extern "C" {

EMSCRIPTEN_KEEPALIVE void beat_serial_bytes(int size) {
  using sensor::serial::handed;
  const std::span<const uint8_t> bytes = sensor::web::handed_over(size);
  if (!handed.open) return;
  auto& into = sensor::web::wall_ns() < handed.settled_ns ? handed.settling : handed.bytes;
  into.insert(into.end(), bytes.begin(), bytes.end());
}

EMSCRIPTEN_KEEPALIVE void beat_serial_lost() {
  if (sensor::serial::handed.open) sensor::serial::handed.lost = true;
}

}  // extern "C"
