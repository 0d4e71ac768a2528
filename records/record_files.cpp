#include "records/record_files.h"

#include <cerrno>
#include <utility>

#include "base/names.h"

namespace records {

namespace {

// A record file's bytes, read in pieces as the reading rules ask for them.
// A read that fails ends the pieces, and the error is kept for the caller.
// A piece shorter than a whole one was ended by the end of the file, so
// the file is not asked again for what it has just said it does not have.
class FilePieces : public analysis::RecordPieces {
 public:
  explicit FilePieces(int fd) : fd_(fd) {}
  std::string_view next() override {
    piece_.clear();
    if (error_ == 0 && !at_end_) {
      const base::Result<void> read = base::read_up_to(fd_, piece_, kPiece);
      if (!read.ok()) error_ = read.error().code;
      at_end_ = piece_.size() < kPiece;
    }
    return error_ == 0 ? std::string_view(piece_) : std::string_view();
  }
  int error() const { return error_; }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  int fd_;
  std::string piece_;
  int error_ = 0;
  bool at_end_ = false;
};

}  // namespace

base::Result<void> read_record(const std::string& path, analysis::Series& series, analysis::Reader& reader,
                               analysis::RecordFacts* facts) {
  // Only a regular file is a record. A FIFO would hold open() until some
  // writer came along, and a device may never end, so the file is opened
  // without waiting and looked at before anything is read.
  base::Result<base::RegularFile, base::OpenFailure> opened = base::open_regular(path);
  if (!opened.ok()) {
    const base::OpenFailure& why = opened.error();
    if (why.step != base::OpenFailure::Step::kind) return base::Error::from_errno(why.code);
    if (why.kind == base::FileKind::folder) return base::Error::from_errno(EISDIR);
    return base::Error::from_text("not a regular file");
  }
  // Read into copies, so that a file that fails half way (an I/O error)
  // leaves the series and the reader as they were.
  analysis::Series read = series;
  analysis::Reader r = reader;
  FilePieces pieces(opened.value().fd.get());
  analysis::RecordFacts seen;
  analysis::read_record_pieces(pieces, read, r, facts ? &seen : nullptr);
  if (pieces.error() != 0) return base::Error::from_errno(pieces.error());
  series = read;
  reader = r;
  if (facts) *facts = seen;
  return {};
}

base::Result<void, base::NewFileFailure> write_record(const analysis::Series& series, const std::string& path,
                                                      WriteMode mode) {
  const std::string bytes = analysis::record_bytes(series);
  if (mode == WriteMode::replace) {
    base::Result<std::string> target = base::follow_links(path);
    if (!target.ok()) return base::NewFileFailure{false, target.error()};
    base::Result<void> written = base::replace_file(target.value(), bytes);
    if (!written.ok()) return base::NewFileFailure{false, written.error()};
    return {};
  }
  const base::Fd at = base::open_folder(base::folder_of(path));
  if (!at) return base::NewFileFailure{false, base::Error::from_errno(errno)};
  return base::write_new_file(at.get(), path.substr(path.rfind('/') + 1), bytes);
}

}  // namespace records
