#include "sensor/serial/ports.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "base/names.h"

namespace sensor::serial {

namespace {

// Words in the names that udev gives the ports of Arduino boards, their
// clones' USB serial chips (WCH's CH340, FTDI, Silicon Labs' CP210x) and
// the other boards that school kits use.
constexpr const char* kBoardWords[] = {"arduino", "1a86",    "ch340",    "ch341",     "wch",
                                       "ftdi",    "ft232",   "cp210",    "silicon_labs", "adafruit",
                                       "sparkfun", "seeed",  "espressif", "teensy",   "raspberry_pi"};

bool looks_like_a_board(std::string_view udev_name) {
  const std::string name = base::ascii_lower(udev_name);
  return std::any_of(std::begin(kBoardWords), std::end(kBoardWords),
                     [&name](const char* word) { return name.find(word) != std::string::npos; });
}

}  // namespace

std::vector<KitPort> kit_ports(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<KitPort> ports;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!looks_like_a_board(name)) continue;
    std::error_code resolved;
    const fs::path device = fs::canonical(it->path(), resolved);
    if (resolved) continue;  // a link left behind by a board that is gone
    ports.push_back({it->path().string(), device.string()});
  }
  std::sort(ports.begin(), ports.end(), [](const KitPort& a, const KitPort& b) { return a.path < b.path; });
  return ports;
}

}  // namespace sensor::serial
