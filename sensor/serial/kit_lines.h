#pragma once
// The lines that a serial pulse kit sends, read from its bytes. This is
// pure: bytes in, beats and counts out, with no port and no clock, so that
// the web page reads a kit through the same code and the tests can feed it
// anything.
//
// Two forms are read. The PulseSensor Playground library's output for its
// visualizer sends a line "S<signal>" per sample and, per beat, a line
// "B<beats per minute>" followed by a line "Q<interval in ms>"; each Q line
// is one beat. A kit flashed with a minimal sketch sends one interval in ms
// per line. A line ends with LF, CR or CR LF; spaces and tabs around it are
// ignored, and so are empty lines. Any other line (noise at a wrong baud
// rate, the greeting of another sketch) is counted and taken for nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sensor {

// What the lines read so far held.
struct KitLineCounts {
  uint64_t beats = 0;       // Q lines and lines of one interval
  uint64_t samples = 0;     // S lines
  uint64_t rates = 0;       // B lines
  uint64_t unreadable = 0;  // lines of neither form
  // Whether any line was of one of the forms.
  bool any_readable() const { return beats + samples + rates > 0; }
};

class KitLineReader {
 public:
  // A longer line is of neither form, and is not kept: a port that sends
  // noise without a line end cannot fill the memory.
  static constexpr size_t kLongestLine = 40;

  // Reads `bytes`, and appends the interval of each beat line completed in
  // them to `intervals`, in ms exactly as sent. A number too large for the
  // record's 16 bits comes out larger than 32767 however many digits it
  // had; a negative one as sent.
  void read(std::span<const uint8_t> bytes, std::vector<long>& intervals);
  // Drops `bytes` unread, such as those a board sends while it starts up.
  // The first line after them is read only from its start.
  void drop(std::span<const uint8_t> bytes);

  const KitLineCounts& counts() const { return counts_; }
  void reset_counts() { counts_ = {}; }

 private:
  void end_line(std::vector<long>& intervals);

  KitLineCounts counts_;
  char line_[kLongestLine] = {};
  size_t length_ = 0;
  // The rest of a line whose start was dropped, or that was too long, and
  // how much of it has been skipped: the rest of a dropped line is
  // counted too once it is too long.
  bool skipping_ = false;
  size_t skipped_ = 0;
  bool skip_counted_ = false;
};

}  // namespace sensor
