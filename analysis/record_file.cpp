// The record file, written and read without the host's C library text
// mode, so that the bytes on disk and the reading rules are the same on
// every host.
//
// The writer puts each value as "%d \n" would on the old machine: the
// digits, one space, and CR LF. The reader is a small scanner that behaves
// like one fscanf("%d \n") call per entry on a text-mode stream: carriage
// returns never reach it, byte 26 ends the data, white space is skipped,
// an optional sign and decimal digits make the number, and the white space
// after it is consumed. A read that finds no digit leaves the reader's
// temporary `j` as it was, and since the character that stopped it stays
// unread, every later read stops there as well; the remaining entries all
// take the value of the last successful read.

#include "analysis/record_file.h"

#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace analysis {

namespace {

constexpr int kEnd = -1;    // no more data
constexpr int kCtrlZ = 26;  // ends the data of a text-mode file
constexpr int kCarriageReturn = 13;

using base::reason;

// White space as the C library's isspace() sees it in the "C" locale.
bool is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The bytes of a record held in memory, as a text-mode stream shows them.
class MemoryText {
 public:
  explicit MemoryText(std::string_view bytes) : bytes_(bytes) {}
  int peek() {
    while (pos_ < bytes_.size() && bytes_[pos_] == kCarriageReturn) ++pos_;
    if (pos_ >= bytes_.size() || bytes_[pos_] == kCtrlZ) return kEnd;
    return static_cast<unsigned char>(bytes_[pos_]);
  }
  void next() { ++pos_; }
  // Where the scanner stands in the file, and whether byte 26 stopped it.
  long long offset() const { return static_cast<long long>(pos_); }
  bool at_ctrl_z() const { return pos_ < bytes_.size() && bytes_[pos_] == kCtrlZ; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// An open record file, read byte by byte as a text-mode stream shows it.
// Reading stops for good at byte 26, so nothing after it is ever read.
class FileText {
 public:
  explicit FileText(std::FILE* f) : f_(f) {}
  int peek() {
    if (have_) return c_;
    have_ = true;
    if (ended_) return c_ = kEnd;
    int c;
    while ((c = std::getc(f_)) == kCarriageReturn) ++offset_;
    if (c == EOF) {
      if (std::ferror(f_)) error_ = errno != 0 ? errno : EIO;
      ended_ = true;
      return c_ = kEnd;
    }
    if (c == kCtrlZ) {
      ended_ = true;
      ctrl_z_ = true;
      return c_ = kEnd;
    }
    return c_ = c;
  }
  void next() {
    have_ = false;
    ++offset_;
  }
  int error() const { return error_; }
  long long offset() const { return offset_; }
  bool at_ctrl_z() const { return ctrl_z_; }

 private:
  long long offset_ = 0;
  bool ctrl_z_ = false;
  std::FILE* f_;
  int c_ = kEnd;
  bool have_ = false;
  bool ended_ = false;
  int error_ = 0;
};

// One fscanf("%d \n") into j. Returns whether a number was read.
//
// The value is gathered modulo 65536 in unsigned arithmetic, so that a run
// of any number of digits cannot overflow, and the result is what a 16-bit
// integer of the old machine would hold.
//
// A sign that no digit follows makes the read fail like any other
// non-digit. C libraries differ in what they do with such a sign: the
// BSD-derived ones push it back, glibc consumes it and pushes back only the
// character after it. We keep the first rule: a failed read is final, so
// that every later read fails too and the rest of the series repeats the
// last value read. With glibc's rule a file such as "- 5" would resume
// reading after the failure, which contradicts the plain rule that nothing
// is read after the first read that fails.
template <class Text>
bool read_one(Text& in, int16_t& j, bool* wrapped = nullptr) {
  while (is_space(in.peek())) in.next();
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.next();
  }
  if (!is_digit(in.peek())) return false;
  uint32_t value = 0;
  bool over = false;  // the magnitude has passed 16 bits
  while (is_digit(in.peek())) {
    const uint32_t full = value * 10 + static_cast<uint32_t>(in.peek() - '0');
    over = over || full > 0xFFFFu;
    value = full & 0xFFFFu;
    in.next();
  }
  if (wrapped) *wrapped = over || value > (negative ? 0x8000u : 0x7FFFu);
  if (negative) value = (0x10000u - value) & 0xFFFFu;
  j = static_cast<int16_t>(static_cast<uint16_t>(value));
  // The blank and the newline of the format: all white space that follows.
  while (is_space(in.peek())) in.next();
  return true;
}

// Exactly 100 reads; each stores j, whether or not it succeeded.
template <class Text>
void read_series(Text& in, Series& series, Reader& reader, RecordFacts* facts) {
  bool failed = false;
  bool wrapped = false;
  RecordFacts seen;
  for (int n = 0; n < kIntervals; ++n) {
    if (!failed) {
      failed = !read_one(in, reader.j, &wrapped);
      if (!failed) {
        ++seen.numbers;
        seen.wrapped += wrapped;
      }
    }
    series.intervals_ms[n] = reader.j;
  }
  if (!facts) return;
  // The rest of the file, scanned by the same rules into a value that
  // nothing keeps, only to be counted.
  for (int16_t ignored = 0; !failed;) {
    failed = !read_one(in, ignored, &wrapped);
    if (!failed) {
      ++seen.numbers;
      seen.wrapped += wrapped;
    }
  }
  if (in.peek() != kEnd) {
    seen.stop = RecordFacts::Stop::text;
  } else if (in.at_ctrl_z()) {
    seen.stop = RecordFacts::Stop::ctrl_z;
  }
  seen.stop_offset = in.offset();
  *facts = seen;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string record_bytes(const Series& series) {
  std::string bytes;
  bytes.reserve(kIntervals * 9);
  for (const int16_t interval_ms : series.intervals_ms) {
    bytes += std::to_string(interval_ms);
    bytes += " \r\n";
  }
  return bytes;
}

WriteResult write_record(const Series& series, const std::string& path, WriteMode mode) {
  const std::string bytes = record_bytes(series);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    const int e = errno;
    const bool taken = mode == WriteMode::exclusive && e == EEXIST;
    return {taken ? WriteStatus::exists : WriteStatus::failed, reason(e)};
  }
  // Only a regular file is removed after a failure: a device named as the
  // record (say /dev/full) must survive a failed write.
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);

  int error = base::write_all(fd, bytes);
  // A full disk may only show when the file is closed.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    if (regular) ::unlink(path.c_str());
    return {WriteStatus::failed, reason(error)};
  }
  return {};
}

void read_record_bytes(std::string_view bytes, Series& series, Reader& reader, RecordFacts* facts) {
  MemoryText in(bytes);
  read_series(in, series, reader, facts);
}

ReadResult read_record(const std::string& path, Series& series, Reader& reader, RecordFacts* facts) {
  // Only a regular file is a record. A FIFO would hold open() until some
  // writer came along, and a device may never end, so the file is opened
  // without waiting and looked at before anything is read.
  base::Result<base::RegularFile, base::OpenFailure> opened = base::open_regular(path);
  if (!opened.ok()) {
    const base::OpenFailure& why = opened.error();
    if (why.step == base::OpenFailure::Step::open)
      return {ReadStatus::cannot_open, reason(why.code), why.code};
    const int e = why.kind == base::FileKind::folder ? EISDIR : 0;
    return {ReadStatus::cannot_open, e != 0 ? reason(e) : "not a regular file", e};
  }
  const int fd = opened.value().fd.release();
  // Binary mode: the text-mode rules are applied by the scanner itself.
  std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "rb"));
  if (!f) {
    const int e = errno;
    ::close(fd);
    return {ReadStatus::cannot_open, reason(e), e};
  }
  // Read into copies, so that a file that fails half way (a folder, an I/O
  // error) leaves the series and the reader as they were.
  Series read = series;
  Reader r = reader;
  FileText in(f.get());
  RecordFacts seen;
  read_series(in, read, r, facts ? &seen : nullptr);
  if (in.error() != 0) return {ReadStatus::cannot_open, reason(in.error()), in.error()};
  series = read;
  reader = r;
  if (facts) *facts = seen;
  return {};
}

}  // namespace analysis
