#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/folder_calls.h"
#include "base/names.h"

namespace base {

std::string reason(int error) { return std::generic_category().message(error); }

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The file status flags of a file open to read, O_NONBLOCK apart.
constexpr int kReadFlags = O_RDONLY;

// Reads block from here on. The flags it had are known, so they are set
// without first asking for them, which would cost a system call a file.
void read_blocking(int fd) { ::fcntl(fd, F_SETFL, kReadFlags); }

}  // namespace

Result<RegularFile, OpenFailure> open_regular(const std::string& path, Reads reads) {
  using Step = OpenFailure::Step;
  Fd fd(::open(path.c_str(), kReadFlags | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return OpenFailure{Step::open, errno};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return OpenFailure{Step::status, errno};
  if (!S_ISREG(st.st_mode)) {
    const FileKind kind = S_ISDIR(st.st_mode)    ? FileKind::folder
                          : S_ISFIFO(st.st_mode) ? FileKind::fifo
                                                 : FileKind::other;
    return OpenFailure{Step::kind, 0, kind};
  }
  if (reads == Reads::blocking) read_blocking(fd.get());
  return RegularFile{std::move(fd), static_cast<unsigned long long>(st.st_dev),
                     static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size)};
}

Result<void> read_up_to(int fd, std::string& out, size_t limit) {
  char chunk[1 << 16];
  const size_t end = out.size() + limit;
  while (out.size() < end) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, end - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return {};
}

Result<void> read_regular_up_to(int fd, std::string& out, size_t limit) {
  const size_t end = out.size() + limit;
  Result<void> read = read_up_to(fd, out, limit);
  if (read.ok() || (read.error().code != EAGAIN && read.error().code != EWOULDBLOCK)) return read;
  read_blocking(fd);
  return read_up_to(fd, out, end - out.size());
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) return Error::from_errno(EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {

// The lock that a writer holds on its temporary file, so that no other
// save takes the file for one left behind. A file system without locks
// lets nobody take it either. Returns false when another save has the
// lock or has removed the file: it was taken for a left-over in the moment
// between its making and the locking, and a new one is needed.
bool lock_as_writer(int folder, const std::string& name, int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK && errno != EINTR;
  return still_named(folder, name, fd);
}

// The temporary file beside `name`, locked: a dot name unique to this
// process and this attempt.
int create_temporary(int folder, const std::string& name, std::string& temporary) {
  static std::atomic<unsigned> attempt{0};
  for (int tries = 0; tries < 100; ++tries) {
    temporary = "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt++) + ".partial";
    Fd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (lock_as_writer(folder, temporary, fd.get())) return fd.release();
  }
  errno = EEXIST;
  return -1;
}

// Writes all of `bytes` and flushes them to the disk.
Result<void> write_and_flush(int fd, std::string_view bytes) {
  if (Result<void> written = write_all(fd, bytes); !written.ok()) return written;
  if (::fsync(fd) != 0) return Error::from_errno(errno);
  return {};
}

}  // namespace

Fd open_folder(const std::string& path) {
  const int hold = folder_calls::hold_folder_flags();
  Fd fd(::open(path.empty() ? "." : path.c_str(), hold));
  if (fd || errno != ENAMETOOLONG) return fd;
  Fd at(::open(path.front() == '/' ? "/" : ".", hold));
  size_t start = 0;
  while (at && start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) at = Fd(::openat(at.get(), path.substr(start, end - start).c_str(), hold));
    start = end + 1;
  }
  return at;
}

bool still_named(int folder, const std::string& name, int fd) {
  struct stat mine {
  }, there{};
  return ::fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
         ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == there.st_dev &&
         mine.st_ino == there.st_ino;
}

namespace {

// rename_no_replace's steps, with the error number they end in (0 when
// the file has its name). Where the file system cannot rename that way, a
// hard link does the same (it too fails on an existing name), and the
// temporary name goes after.
int rename_without_replacing(int folder, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
  }
  return folder_calls::rename_without_link(folder, from, to, errno);
}

}  // namespace

Result<void> rename_no_replace(int folder, const std::string& from, const std::string& to) {
  if (const int error = rename_without_replacing(folder, from, to)) return Error::from_errno(error);
  return {};
}

void sync_folder(int folder) {
  const Fd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// The temporary file stays locked until it has its name.
Result<void, NewFileFailure> write_new_file(int folder, const std::string& name, std::string_view bytes) {
  std::string temporary;
  Fd fd(create_temporary(folder, name, temporary));
  // No temporary name was free (EEXIST): that says nothing of the name.
  if (!fd) return NewFileFailure{false, Error::from_errno(errno)};
  if (Result<void> written = write_and_flush(fd.get(), bytes); !written.ok()) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return NewFileFailure{false, written.error()};
  }
  if (Result<void> named = rename_no_replace(folder, temporary, name); !named.ok()) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return NewFileFailure{named.error().code == EEXIST, named.error()};
  }
  sync_folder(folder);
  return {};
}

bool take_left_over(int folder, const std::string& name, int fd) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(folder, name, fd);
}

namespace {

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<std::string> follow_links(const std::string& path) {
  constexpr int kMaxLinks = 40;  // as the system's own limit
  std::string at = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return Error::from_errno(errno);
    target.resize(static_cast<size_t>(n));
    at = !target.empty() && target[0] == '/' ? target : join_path(folder_of(at), target);
  }
  return Error::from_errno(ELOOP);
}

Result<Replacement> Replacement::begin(const std::string& target) {
  // A rename would put a plain file in place of a device, a FIFO or a
  // folder; the callers say so in their own words before this.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Error::from_text("not a regular file");
  std::string folder = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return Error::from_errno(errno);
  Replacement made;
  made.target_ = target;
  made.path_ = join_path(folder, name_of(target));
  made.folder_ = std::move(folder);
  return made;
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::exchange(other.folder_, {})),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  abandon();
  target_ = std::move(other.target_);
  folder_ = std::exchange(other.folder_, {});
  path_ = std::move(other.path_);
  fd_ = std::move(other.fd_);
  return *this;
}

Result<void> Replacement::create() {
  fd_ = Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd_) return Error::from_errno(errno);
  return {};
}

Result<void> Replacement::write(std::string_view bytes) { return write_all(fd_.get(), bytes); }

Result<void> Replacement::finish() {
  if (!fd_) return {};
  // The data on the disk before the name, so that a crash after the
  // rename cannot leave an empty file under the name.
  int error = ::fsync(fd_.get()) == 0 ? 0 : errno;
  if (::close(fd_.release()) != 0 && error == 0) error = errno;
  if (error != 0) return Error::from_errno(error);
  return {};
}

Result<void> Replacement::commit() {
  if (::rename(path_.c_str(), target_.c_str()) != 0) return Error::from_errno(errno);
  ::rmdir(folder_.c_str());
  const Fd folder = open_folder(folder_of(target_));
  if (folder) sync_folder(folder.get());
  folder_.clear();
  return {};
}

void Replacement::abandon() {
  fd_ = Fd();
  if (folder_.empty()) return;
  // Whatever a writer left in the private folder goes with it.
  ::unlink(path_.c_str());
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  folder_.clear();
}

Result<void> replace_file(const std::string& target, std::string_view bytes) {
  Result<Replacement> begun = Replacement::begin(target);
  if (!begun.ok()) return begun.error();
  Replacement& file = begun.value();
  Result<void> done = file.create();
  if (done.ok()) done = file.write(bytes);
  if (done.ok()) done = file.finish();
  if (done.ok()) done = file.commit();
  return done;
}

}  // namespace base
