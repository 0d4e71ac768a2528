#pragma once
// The choice of the recorder's status source from --sensor.

#include <memory>

#include "platform/ports/port.h"

namespace platform {
class Clock;
struct Options;
}  // namespace platform

namespace sensor {

// Makes the status source that --sensor names (or the default: the parallel
// port when /dev/parport0 exists, else the simulated sensor). Throws
// platform::PortError, or std::runtime_error for a bad sensor file.
std::unique_ptr<platform::StatusSource> make_status_source(const platform::Options& options,
                                                           platform::Clock& clock);

}  // namespace sensor
