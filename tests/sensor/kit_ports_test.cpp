// Which serial ports --list-sensors offers as pulse kits: those under
// udev's lasting names whose names are a board's or its USB serial chip's,
// with the device each stands for now.

#include "sensor/serial/ports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(KitPorts, ListsTheBoardsThatAreThere) {
  testing_support::TempFolder folder;
  testing_support::write_file(folder / "ttyACM0", "");
  testing_support::write_file(folder / "ttyUSB0", "");
  const fs::path by_id = folder.path() / "by-id";
  fs::create_directory(by_id);
  fs::create_symlink("../ttyACM0", by_id / "usb-Arduino__www.arduino.cc__0043_75735303-if00");
  fs::create_symlink("../ttyUSB0", by_id / "usb-1a86_USB2.0-Serial-if00-port0");
  fs::create_symlink("../ttyUSB0", by_id / "usb-Logitech_USB_Receiver-if02");         // no board
  fs::create_symlink("../ttyACM7", by_id / "usb-Arduino_LLC_Arduino_Leonardo-if00");  // unplugged
  const std::vector<sensor::serial::KitPort> ports = sensor::serial::kit_ports(by_id.string());
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].path, (by_id / "usb-1a86_USB2.0-Serial-if00-port0").string());
  EXPECT_EQ(ports[0].device, fs::canonical(folder / "ttyUSB0").string());
  EXPECT_EQ(ports[1].path, (by_id / "usb-Arduino__www.arduino.cc__0043_75735303-if00").string());
  EXPECT_EQ(ports[1].device, fs::canonical(folder / "ttyACM0").string());
  EXPECT_TRUE(sensor::serial::kit_ports(folder / "none").empty());
}

}  // namespace
