#pragma once
// The serial ports that look like a pulse kit's board, for --list-sensors.

#include <string>
#include <vector>

namespace sensor::serial {

struct KitPort {
  std::string path;    // its lasting name, under /dev/serial/by-id/
  std::string device;  // the device it stands for now, such as /dev/ttyACM0
};

// The ports in `folder` (udev's lasting names of the USB serial ports)
// whose names are those of the boards and USB serial chips that pulse kits
// are built on, in the order of their names. None when there is no folder.
std::vector<KitPort> kit_ports(const std::string& folder = "/dev/serial/by-id");

}  // namespace sensor::serial
