// The record file's bytes, made and read without the host's C library
// text mode, so that the bytes on disk and the reading rules are the same on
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

#include <cstring>
#include <utility>

namespace analysis {

namespace {

constexpr int kEnd = -1;    // no more data
constexpr int kCtrlZ = 26;  // ends the data of a text-mode file
constexpr int kCarriageReturn = 13;

// White space as the C library's isspace() sees it in the "C" locale.
bool is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The bytes of a record, as a text-mode stream shows them: carriage
// returns dropped, and nothing after byte 26. The pieces are asked for one
// at a time, and none after the data has ended.
//
// Each piece is cut at its byte 26 as it comes, so that the scanner's
// usual step, an ordinary byte of the piece in hand, is a single test; a
// carriage return or the end of the piece goes the longer way.
class PieceText {
 public:
  explicit PieceText(RecordPieces& pieces) : pieces_(pieces) {}
  int peek() {
    if (at_ != end_ && *at_ != kCarriageReturn) return static_cast<unsigned char>(*at_);
    return peek_further();
  }
  void next() { ++at_; }
  // Where the scanner stands in the file, and whether byte 26 stopped it.
  long long offset() const { return passed_ + (at_ - piece_); }
  bool at_ctrl_z() const { return ctrl_z_; }

 private:
  // Past carriage returns, and on to the next piece at the end of this
  // one, until a byte that the scanner sees or the end of the data.
  int peek_further() {
    for (;;) {
      while (at_ != end_ && *at_ == kCarriageReturn) ++at_;
      if (at_ != end_) return static_cast<unsigned char>(*at_);
      if (ended_) return kEnd;
      if (cut_) {
        ended_ = ctrl_z_ = true;
        return kEnd;
      }
      passed_ += static_cast<long long>(size_);
      const std::string_view piece = pieces_.next();
      size_ = piece.size();
      piece_ = at_ = end_ = piece.data();
      ended_ = piece.empty();
      if (ended_) continue;
      const void* ctrl_z = std::memchr(piece.data(), kCtrlZ, piece.size());
      cut_ = ctrl_z != nullptr;
      end_ = cut_ ? static_cast<const char*>(ctrl_z) : piece.data() + piece.size();
    }
  }

  RecordPieces& pieces_;
  const char* piece_ = nullptr;  // the piece in hand,
  const char* at_ = nullptr;     // the scanner's place in it,
  const char* end_ = nullptr;    // and its end, or its byte 26
  size_t size_ = 0;              // the whole piece's bytes
  bool cut_ = false;             // the piece holds a byte 26, at `end_`
  long long passed_ = 0;         // the bytes of the pieces before this one
  bool ended_ = false;
  bool ctrl_z_ = false;
};

// Bytes held in memory, as one piece.
class OnePiece : public RecordPieces {
 public:
  explicit OnePiece(std::string_view bytes) : bytes_(bytes) {}
  std::string_view next() override { return std::exchange(bytes_, {}); }

 private:
  std::string_view bytes_;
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
  // The bits above 16 of every step, gathered: not 0 once the magnitude has
  // passed 16 bits. A plain word, where a flag set in the loop would be
  // kept in memory and slow every digit.
  uint32_t above = 0;
  while (is_digit(in.peek())) {
    const uint32_t full = value * 10 + static_cast<uint32_t>(in.peek() - '0');
    above |= full >> 16;
    value = full & 0xFFFFu;
    in.next();
  }
  if (wrapped) *wrapped = above != 0 || value > (negative ? 0x8000u : 0x7FFFu);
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

void read_record_bytes(std::string_view bytes, Series& series, Reader& reader, RecordFacts* facts) {
  OnePiece piece(bytes);
  read_record_pieces(piece, series, reader, facts);
}

void read_record_pieces(RecordPieces& pieces, Series& series, Reader& reader, RecordFacts* facts) {
  PieceText in(pieces);
  read_series(in, series, reader, facts);
}

}  // namespace analysis
