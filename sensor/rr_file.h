#pragma once
// RR intervals as files, one interval per line.

#include <cstdint>
#include <string>
#include <vector>

namespace sensor {

// The RR-interval file format: one interval in whole milliseconds per line;
// blank lines and lines starting with '#' are skipped. The text is ASCII or
// UTF-8 (a leading byte-order mark is skipped); UTF-16 is refused as such.
// Intervals outside `shortest_ms`..`longest_ms` are refused with their
// line, for a user of the series that cannot take them. A file larger than a few megabytes, or
// with a line longer than a kilobyte, is no series (a whole day of beats
// is well under a megabyte) and is refused before it fills the memory.
// Throws std::runtime_error naming the file, the line and what is wrong.
std::vector<uint16_t> read_rr_file(const std::string& path, int shortest_ms = 1, int longest_ms = 65535);

}  // namespace sensor
