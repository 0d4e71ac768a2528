#pragma once
// RR intervals as files, one interval per line.

#include <cstdint>
#include <string>
#include <vector>

namespace sensor {

// The RR-interval file format: one interval in whole milliseconds per line;
// blank lines and lines starting with '#' are skipped. Throws
// std::runtime_error naming the file, the line and what is wrong.
std::vector<uint16_t> read_rr_file(const std::string& path);

}  // namespace sensor
