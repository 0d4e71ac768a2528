#pragma once
// What the recorder is handed: a sensor that says what it gives.
//
// Every sensor gives the status lines that the readiness screen and the
// timing on the printer port read: the pulse line in bit 5 and, for a sensor
// wired to the port, its reference clock in bit 6. A sensor that times the
// beats itself (a Bluetooth chest strap, a serial pulse kit) also gives the
// beats, and the recording then takes its intervals as they come instead of
// timing the pulse line; its pulse line only shows the beats on the
// readiness screen.

#include <memory>
#include <string>
#include <vector>

#include "platform/ports/port.h"
#include "sensor/beat_source.h"

namespace sensor {

class Sensor {
 public:
  virtual ~Sensor() = default;
  // The status lines, for the readiness screen and the timing on the port.
  virtual platform::StatusSource& lines() = 0;
  // The beats, where the sensor times them itself; null where the
  // recording times the pulse line.
  virtual BeatSource* beats() { return nullptr; }
  // Lines for standard error, said once the recording is over: what the
  // sensor left out of it and why (damaged messages, impossible intervals,
  // lines it could not read), so that the operator knows the series lacks
  // them. Empty when nothing was left out.
  virtual std::vector<std::string> after_recording() const { return {}; }
  // What the operator should check when the sensor has fallen silent, in
  // the words of the line on standard error ("check ...").
  virtual std::string what_to_check() const { return "check the sensor's cable and power"; }
};

// A sensor wired to the printer port's lines (a real port, the simulated
// sensor): its status lines are all it gives.
class PortSensor final : public Sensor {
 public:
  explicit PortSensor(std::unique_ptr<platform::StatusSource> lines)
      : owned_(std::move(lines)), lines_(*owned_) {}
  // Lines that somebody else keeps, such as a test's script.
  explicit PortSensor(platform::StatusSource& lines) : lines_(lines) {}
  platform::StatusSource& lines() override { return lines_; }

 private:
  std::unique_ptr<platform::StatusSource> owned_;
  platform::StatusSource& lines_;
};

}  // namespace sensor
