#pragma once
// The readiness screen: the operator watches the pulse line, a red disc
// while it reads low and "Please press ENTER" while it reads high, and
// starts the recording with ENTER once the rhythm has settled.

#include <cstdint>

namespace platform {
class Pc;
}
namespace sensor {
class BeatSource;
}

namespace recorder {

enum class Readiness {
  record,       // ENTER: start the recording
  end,          // the operator ended the run
  sensor_gone,  // the source of the beats went for good (see BeatSource::gone)
};

// Runs the screen until the operator decides, or until `beats`, the source
// of the beats where the port is one, has gone. `last_key` receives every
// key read.
Readiness readiness(platform::Pc& pc, int16_t& last_key, const sensor::BeatSource* beats = nullptr);

}  // namespace recorder
