#pragma once
// The chest strap as the recorder's sensor: its beats are the strap's own
// RR intervals, and its status lines play a pulse line from them for the
// readiness screen.

#include <memory>
#include <string>
#include <vector>

#include "sensor/ble/strap.h"
#include "sensor/sensor.h"

namespace sensor::ble {

class StrapSensor final : public Sensor {
 public:
  // Finds and connects the strap (see Strap). Throws BleError.
  explicit StrapSensor(const std::string& address);

  platform::StatusSource& lines() override { return *strap_; }
  BeatSource* beats() override { return strap_.get(); }
  std::vector<std::string> after_recording() const override;
  std::string what_to_check() const override {
    return "check that the strap is worn snugly, charged and in reach";
  }

 private:
  std::unique_ptr<Strap> strap_;
};

}  // namespace sensor::ble
