#pragma once
// The record file: 100 lines of "%d \n" with CR LF line ends, written byte
// for byte the same on every host, and read by the fixed rules of the old
// C library's text-mode fscanf("%d \n") (carriage returns dropped, byte 26
// ends the data, a failed read leaves the last value standing).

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

enum class WriteMode {
  replace,    // create, or empty an existing file ("w")
  exclusive,  // create only; an existing entry of that name is an error
};
enum class WriteStatus { ok, exists, failed };
struct WriteResult {
  WriteStatus status = WriteStatus::ok;
  std::string error;  // the reason, from the system, when not ok
};
// Writes the record file (permissions 0644 before the umask). A regular
// file that cannot be written whole is removed again, so no partial record
// is ever left; `exists` is only reported in WriteMode::exclusive.
WriteResult write_record(const Series& series, const std::string& path,
                         WriteMode mode = WriteMode::replace);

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
void read_record_bytes(std::string_view bytes, Series& series, Reader& reader,
                       RecordFacts* facts = nullptr);

enum class ReadStatus { ok, cannot_open };
struct ReadResult {
  ReadStatus status = ReadStatus::ok;
  std::string error;  // why the file could not be opened or read
  int code = 0;       // the system's error number; 0 for a path that is no regular file
};
// Reads the file at a host path. When it cannot be opened, is no regular
// file (a folder, a FIFO, a device), or reading it fails (an I/O error), the
// series and the reader are left as they were and the result says why. An
// empty file is no error: it reads as 100 times the unchanged j.
// With `facts`, the file is scanned to its end, so that the numbers after
// the hundredth are counted too.
ReadResult read_record(const std::string& path, Series& series, Reader& reader,
                       RecordFacts* facts = nullptr);

}  // namespace analysis
