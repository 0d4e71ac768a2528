#pragma once
// The record file's bytes: 100 lines of "%d \n" with CR LF line ends, written byte
// for byte the same on every host, and read by the fixed rules of the old
// C library's text-mode fscanf("%d \n") (carriage returns dropped, byte 26
// ends the data, a failed read leaves the last value standing). The files
// themselves are opened, read and written by records/record_files.h.

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/series.h"

namespace analysis {

// The reader's temporary: the value of the last successful read. It starts
// at 0 and is never reset, so entries after a failed read repeat it.
struct Reader {
  int16_t j = 0;
};

// The exact bytes of the record file of a series.
std::string record_bytes(const Series& series);

// What the reading rules met in a file, for a reader who wants to know
// whether the series is what the file holds or what the rules filled in.
struct RecordFacts {
  // Numbers the rules' scanner found before it stopped, counting those
  // after the hundredth, which the series does not take.
  long numbers = 0;
  // Why the scanner stopped: the end of the file, byte 26, or something
  // that is no number (at byte `stop_offset` of the file).
  enum class Stop { end, ctrl_z, text } stop = Stop::end;
  long long stop_offset = 0;
  // Numbers outside -32768..32767, taken modulo 65536.
  long wrapped = 0;
};

// Fills all 100 entries from the contents of a record file by the reading
// rules. Numbers outside 16 bits are taken modulo 65536, as a 16-bit
// integer of the old machine would hold them. A read that fails (no digit,
// a sign without a digit, the end of the data) is final: it and every later
// read store the unchanged j.
void read_record_bytes(std::string_view bytes, Series& series, Reader& reader, RecordFacts* facts = nullptr);

// A record's bytes as they come from where it is kept, piece by piece.
class RecordPieces {
 public:
  virtual ~RecordPieces() = default;
  // The next piece; an empty one when there are no more.
  virtual std::string_view next() = 0;
};

// read_record_bytes for bytes that come in pieces: reads no piece more
// than the rules need, and none after byte 26.
void read_record_pieces(RecordPieces& pieces, Series& series, Reader& reader, RecordFacts* facts = nullptr);

}  // namespace analysis
