#pragma once
// Files as this system reads and writes them. A file that is read must be
// a regular file, opened without waiting on it: a FIFO in its place would
// hold open() until some writer came along, and a device may never end.
// A file that is written is written whole or not at all: the bytes go to a
// temporary file beside it, are flushed to the disk, and only then take the
// file's name.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace base {

// A descriptor that is closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What a path that was to be read turned out to be.
enum class FileKind { regular, folder, fifo, other };

// Why a file could not be opened to read. Each reader words this its own
// way, so the steps are told apart.
struct OpenFailure {
  enum class Step { open, status, kind } step = Step::open;
  int code = 0;                     // errno of open() or fstat(); 0 for `kind`
  FileKind kind = FileKind::other;  // what the path is, for `kind`
};

// A regular file open to read (blocking reads), and which file it is.
struct RegularFile {
  Fd fd;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
};

// How the descriptor that open_regular gives reads.
enum class Reads {
  blocking,  // O_NONBLOCK cleared once the file is known to be regular
  // O_NONBLOCK left as opened, which spares a system call for a reader of
  // many files that reads them through read_regular_up_to.
  as_opened,
};

// Opens the file at `path` to read, refusing anything but a regular file.
Result<RegularFile, OpenFailure> open_regular(const std::string& path, Reads reads = Reads::blocking);

// Reads up to `limit` bytes of an open file onto the end of `out`, going
// on after interrupted reads; the error is that of the read that failed.
Result<void> read_up_to(int fd, std::string& out, size_t limit);
// The same for a regular file opened with Reads::as_opened. Reading a
// regular file does not wait on O_NONBLOCK; a file system that answers
// EAGAIN all the same has the flag cleared, and the read goes on as a
// blocking read would.
Result<void> read_regular_up_to(int fd, std::string& out, size_t limit);

// Writes all of `bytes` to an open file, going on after interrupted and
// short writes; the error is that of the write that failed (EIO for one
// that wrote nothing). Every file that this system writes is written
// through this one loop.
Result<void> write_all(int fd, std::string_view bytes);

// --- Files in a folder held open -----------------------------------------
//
// Everything in a folder is reached from the folder's descriptor, never by
// a path joined together: a folder's full name may be longer than the
// system takes, and the current folder may lie inside a folder that this
// user may not enter.

// Opens a folder only to reach the names in it, which needs no permission
// to read it. A path that the system refuses as too long is followed one
// component at a time. "" is the current folder.
Fd open_folder(const std::string& path);

// Whether `fd` is still the file called `name` in `folder`.
bool still_named(int folder, const std::string& name, int fd);

// Gives the file `from` in `folder` the name `to`, refusing a name that
// exists (the error's code is then EEXIST).
Result<void> rename_no_replace(int folder, const std::string& from, const std::string& to);

// The folder's entries flushed to the disk, so that a new name survives a
// power cut. A file system that cannot do this has nothing to flush.
void sync_folder(int folder);

// Why a new file was not written: its name was taken, or the error.
struct NewFileFailure {
  bool name_taken = false;  // a file of that name exists (error.code is EEXIST)
  Error error;
};

// Writes `bytes` whole as the new file `name` in `folder`, never replacing
// a file of that name. The bytes go
// first to a locked temporary file beside it, a dot name that starts with
// "." + name + "." and ends ".partial", so that a save killed half way
// leaves a file that a later one can recognise and take over; while the
// writer holds the lock, nobody else takes it.
Result<void, NewFileFailure> write_new_file(int folder, const std::string& name, std::string_view bytes);

// --- Files written whole in place of another ------------------------------

// Follows symbolic links from `path` to the name that is no link (it may
// not exist yet). A relative link is taken from the link's folder. The
// error is readlink's, or ELOOP for links that go round, counted as the
// system counts them.
Result<std::string> follow_links(const std::string& path);

// A file written whole in place of `target` (a regular file or a name not
// yet taken; links already followed). The new file is made in a folder of
// its own, created beside the target with mode 0700, so that no one else
// can put a link or a file where it is written, and so that a writer that
// opens its file by name writes exactly there. Its bytes are flushed to the
// disk before it takes the target's name by a rename, which is atomic: a
// reader sees the old file or the new one, and a write that fails half way
// (a full disk, a kill) leaves the old one. Whatever was not committed goes
// when the Replacement goes.
class Replacement {
 public:
  // Makes the folder beside `target`. The error is mkdtemp's, or says that
  // `target` is there and no regular file.
  static Result<Replacement> begin(const std::string& target);
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  ~Replacement() { abandon(); }

  // Where the new file is written, for a writer that opens it by name.
  const std::string& path() const { return path_; }
  // The private folder, for a writer's own scratch files.
  const std::string& folder() const { return folder_; }
  // Creates the new file (0666 less the umask) for write().
  Result<void> create();
  Result<void> write(std::string_view bytes);
  // Flushes what write() gave to the disk and closes the file.
  Result<void> finish();
  // Gives the new file the target's name; after this, nothing is removed.
  Result<void> commit();
  // Removes whatever was made, leaving the target as it was.
  void abandon();

 private:
  Replacement() = default;
  std::string target_;
  std::string folder_;  // the private folder; empty once committed
  std::string path_;
  Fd fd_;
};

// Writes `bytes` whole in place of `target` through a Replacement.
Result<void> replace_file(const std::string& target, std::string_view bytes);

// Whether the temporary file `name` in `folder`, open as `fd`, is one that
// a killed writer left: takes the writer's lock on it and checks that it
// is still there under that name. The lock stays while `fd` is open.
bool take_left_over(int folder, const std::string& name, int fd);

}  // namespace base
