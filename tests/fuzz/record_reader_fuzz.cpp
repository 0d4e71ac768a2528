// Feeds arbitrary bytes to the record reader. Whatever the bytes, every
// one of the 100 entries must be filled from the reading alone: two reads
// into differently prefilled series with the same start value of the
// reader's temporary agree entry for entry; another start value shows only
// when no number at all could be read. Reading the same bytes from a file
// gives the same series, and the same account of what the reading met.
// And what the reader gives is what the writer's file of it reads back as.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/record_file.h"
#include "records/record_files.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  analysis::Series a, b;
  a.intervals_ms.fill(1111);
  b.intervals_ms.fill(-2222);
  analysis::Reader ra, rb;
  analysis::read_record_bytes(bytes, a, ra);
  analysis::read_record_bytes(bytes, b, rb);
  check(a.intervals_ms == b.intervals_ms);
  check(ra.j == rb.j);
  check(ra.j == a.intervals_ms.back());

  // With another start value of j the result is the same, unless the very
  // first read fails: a failed read is final, so then every entry holds the
  // start value.
  analysis::Series c;
  analysis::Reader rc;
  rc.j = 7;
  analysis::read_record_bytes(bytes, c, rc);
  const bool none_read = c.intervals_ms[0] == 7 && a.intervals_ms[0] == 0;
  for (int i = 0; i < analysis::kIntervals; ++i) {
    check(none_read ? (a.intervals_ms[i] == 0 && c.intervals_ms[i] == 7)
                    : a.intervals_ms[i] == c.intervals_ms[i]);
  }

  // The same bytes as a file, through the reader of open files.
  static const int fd = memfd_create("record", 0);
  check(fd >= 0);
  check(ftruncate(fd, 0) == 0);
  check(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  analysis::Series from_file;
  analysis::Reader rf;
  analysis::RecordFacts file_facts;
  const auto read = records::read_record("/proc/self/fd/" + std::to_string(fd), from_file, rf, &file_facts);
  check(read.ok());
  check(from_file.intervals_ms == a.intervals_ms);

  // What the reading met is told alike from memory and from a file, and
  // agrees with the series: after the last number read every entry repeats it.
  analysis::Series d;
  analysis::Reader rd;
  analysis::RecordFacts facts;
  analysis::read_record_bytes(bytes, d, rd, &facts);
  check(facts.numbers == file_facts.numbers && facts.stop == file_facts.stop &&
        facts.stop_offset == file_facts.stop_offset && facts.wrapped == file_facts.wrapped);
  check(facts.wrapped <= facts.numbers && facts.stop_offset <= static_cast<long long>(size));
  for (long i = facts.numbers; i < analysis::kIntervals; ++i) {
    check(d.intervals_ms[static_cast<size_t>(i)] ==
          (facts.numbers == 0 ? 0 : d.intervals_ms[static_cast<size_t>(facts.numbers - 1)]));
  }

  // The writer's file of the series reads back as the same series.
  analysis::Series back;
  analysis::Reader rback;
  analysis::read_record_bytes(analysis::record_bytes(a), back, rback);
  check(back.intervals_ms == a.intervals_ms);
  return 0;
}
