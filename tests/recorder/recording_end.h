#pragma once
// How a recording ended, as the tests' tables name it: no RecordingEnd when
// it was complete, and the texts of its stop, empty when complete.

#include <optional>
#include <string>

#include "recorder/acquisition.h"

namespace recorder_testing {

inline std::optional<recorder::RecordingEnd> end_of(const recorder::RecordingResult& r) {
  if (r.ok()) return std::nullopt;
  return r.error().end;
}
inline std::string screen_of(const recorder::RecordingResult& r) {
  return r.ok() ? "" : r.error().why.screen;
}
inline std::string text_of(const recorder::RecordingResult& r) { return r.ok() ? "" : r.error().why.text; }

}  // namespace recorder_testing
