#include "sensor/ble/strap_sensor.h"

namespace sensor::ble {

StrapSensor::StrapSensor(const std::string& address) : strap_(std::make_unique<Strap>(address)) {}

std::vector<std::string> StrapSensor::after_recording() const {
  // A damaged notification may have held intervals, and an impossibly
  // short interval is left out: the series then lacks them.
  std::vector<std::string> lines;
  if (const uint64_t dropped = strap_->dropped(); dropped > 0) {
    lines.push_back(std::to_string(dropped) +
                    " of the strap's measurements were dropped as too short for what their flags "
                    "announce; any interval in them is missing from the recording");
  }
  if (const uint64_t too_short = strap_->too_short(); too_short > 0) {
    lines.push_back(std::to_string(too_short) + " of the strap's RR intervals were shorter than " +
                    std::to_string(BeatSource::kShortestInterval_ms) +
                    " ms, which no heartbeat is, and were left out of the recording; the strap may "
                    "be faulty or its battery flat");
  }
  // Some straps fill the RR field with 60000 / their heart rate: a record
  // from them cannot show the rhythm's variability.
  if (strap_->intervals_follow_heart_rate()) {
    lines.push_back(
        "the strap's RR intervals look derived from its heart rate: each is within 1 ms of "
        "60000 / the heart rate sent with it, so a record from it shows no real variability of "
        "the rhythm; record with a strap that measures its RR intervals");
  }
  return lines;
}

}  // namespace sensor::ble
