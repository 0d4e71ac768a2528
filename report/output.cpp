// The table's file: written whole or not at all, and never in place of
// something that is not a table's file.
//
// A table replaces a file by a rename, which is atomic: a reader sees the
// old table or the new one, and a run that fails half way (a full disk, a
// kill) leaves the old one. The new file is made in a folder of its own,
// created beside the target with mode 0700, so that no one else can put a
// link or a file where the table is written, and so that a workbook writer
// that opens its file by name writes exactly there.
//
// A rename would turn a device or a pipe at the target into a regular
// file, and a link into a copy while its target stayed old. So links are
// followed to the name they lead to, and a pipe or a character device is
// written to directly, the only sense those have as an output.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/names.h"
#include "report/output.h"

namespace report {

namespace {

using base::reason;

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` to the name that is not a link (it
// may not exist yet), which is left in `path`; returns the reason when a
// link cannot be read or the links go round. A relative link is taken from
// the link's folder.
std::optional<std::string> follow_links(std::string& path) {
  constexpr int kMaxLinks = 40;  // as the system's own limit
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return reason(errno);
    target.resize(static_cast<size_t>(n));
    path = !target.empty() && target[0] == '/' ? target : base::join_path(folder_of(path), target);
  }
  return reason(ELOOP);
}

}  // namespace

bool is_workbook_name(std::string_view path) {
  constexpr std::string_view ext = ".xlsx";
  return path.size() > ext.size() &&
         base::same_ignoring_ascii_case(path.substr(path.size() - ext.size()), ext);
}

std::optional<std::string> TableOutput::open(const std::string& path, bool workbook) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    if (workbook) return "a workbook is written to a file only, not to a pipe or a device";
    // Opened by the name given, so that /dev/stdout and /dev/fd/N reach
    // what they stand for; no O_CREAT: the name is there, and must stay
    // what it is.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return reason(errno);
    if (::fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
      return "changed while it was opened";
    }
    return std::nullopt;
  }
  target_ = path;
  if (std::optional<std::string> error = follow_links(target_)) return error;
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "not a file, a pipe or a character device";
    replaced_ =
        FileId{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    mode_ = st.st_mode & 07777;
    owner_ = {st.st_uid, st.st_gid};
  } else if (errno != ENOENT) {
    return reason(errno);
  }
  std::string folder = folder_of(target_) + "/." + name_of(target_) + ".XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    const int error = errno;
    // The file itself may well be writable: say what it is that is not.
    if (error == EACCES || error == EPERM || error == EROFS) {
      return "the folder " + folder_of(target_) + " is not writable (" + reason(error) +
             "), and the table is made there before it replaces the file";
    }
    return reason(error);
  }
  work_folder_ = folder;
  work_path_ = base::join_path(work_folder_, name_of(target_));
  if (!workbook) {
    fd_ = ::open(work_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return reason(errno);
  }
  return std::nullopt;
}

std::optional<std::string> TableOutput::write(std::string_view bytes) {
  if (const int error = base::write_all(fd_, bytes)) return reason(error);
  return std::nullopt;
}

std::optional<std::string> TableOutput::commit() {
  std::optional<std::string> error;
  if (fd_ >= 0) {
    // The data on the disk before the name, so that a crash after the
    // rename cannot leave an empty table under the name.
    if (!work_folder_.empty() && ::fsync(fd_) != 0) error = reason(errno);
    if (::close(fd_) != 0 && !error) error = reason(errno);
    fd_ = -1;
  }
  if (work_folder_.empty() || error) return error;
  // The owner and the group of the file replaced, as its mode: root
  // writing another user's table leaves it theirs. A user who may not give
  // a file away keeps the group where it can be kept, and is otherwise the
  // owner of the new table, as of any file they write. The owner goes
  // first, as a change of owner clears the set-user-ID bits of the mode.
  if (owner_) {
    struct stat st {};
    if (::stat(work_path_.c_str(), &st) == 0 && (st.st_uid != owner_->first || st.st_gid != owner_->second) &&
        ::chown(work_path_.c_str(), owner_->first, owner_->second) != 0) {
      if (::geteuid() == 0) return reason(errno);
      // Only the group, where it can be kept; when not even that may be
      // given, the table is the user's own, as any file they write.
      [[maybe_unused]] const int group_kept =
          ::chown(work_path_.c_str(), static_cast<uid_t>(-1), owner_->second);
    }
  }
  if (mode_ != 0 && ::chmod(work_path_.c_str(), mode_) != 0) return reason(errno);
  if (::rename(work_path_.c_str(), target_.c_str()) != 0) return reason(errno);
  ::rmdir(work_folder_.c_str());
  work_folder_.clear();
  return std::nullopt;
}

void TableOutput::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (work_folder_.empty()) return;
  // Whatever a writer left in the private folder goes with it.
  ::unlink(work_path_.c_str());
  std::error_code ec;
  std::filesystem::remove_all(work_folder_, ec);
  work_folder_.clear();
}

}  // namespace report
