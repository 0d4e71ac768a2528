// The table's file: written whole or not at all, through the ground
// floor's base::Replacement, and never in place of something that is not a
// table's file.
//
// A rename would turn a device or a pipe at the target into a regular
// file, and a link into a copy while its target stayed old. So links are
// followed to the name they lead to, and a pipe or a character device is
// written to directly, the only sense those have as an output.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/names.h"
#include "report/output.h"

namespace report {

bool is_workbook_name(std::string_view path) {
  constexpr std::string_view ext = ".xlsx";
  return path.size() > ext.size() &&
         base::same_ignoring_ascii_case(path.substr(path.size() - ext.size()), ext);
}

base::Result<void> TableOutput::open(const std::string& path, bool workbook) {
  using base::Error;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    if (workbook) return Error::from_text("a workbook is written to a file only, not to a pipe or a device");
    // Opened by the name given, so that /dev/stdout and /dev/fd/N reach
    // what they stand for; no O_CREAT: the name is there, and must stay
    // what it is.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return Error::from_errno(errno);
    if (::fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
      return Error::from_text("changed while it was opened");
    }
    return {};
  }
  base::Result<std::string> target = base::follow_links(path);
  if (!target.ok()) return target.error();
  target_ = target.release_value();
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error::from_text("a folder, not a file");
    if (!S_ISREG(st.st_mode)) return Error::from_text("not a file, a pipe or a character device");
    replaced_ =
        FileId{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    mode_ = st.st_mode & 07777;
    owner_ = {st.st_uid, st.st_gid};
  } else if (errno != ENOENT) {
    return Error::from_errno(errno);
  }
  base::Result<base::Replacement> begun = base::Replacement::begin(target_);
  if (!begun.ok()) {
    const int error = begun.error().code;
    // The file itself may well be writable: say what it is that is not.
    if (error == EACCES || error == EPERM || error == EROFS) {
      return Error{error,
                   "the folder " + base::folder_of(target_) + " is not writable (" + begun.error().text +
                       "), and the table is made there before it replaces the file",
                   {}};
    }
    return begun.error();
  }
  replacement_.emplace(begun.release_value());
  if (!workbook) return replacement_->create();
  return {};
}

base::Result<void> TableOutput::write(std::string_view bytes) {
  if (replacement_) return replacement_->write(bytes);
  return base::write_all(fd_, bytes);
}

base::Result<void> TableOutput::commit() {
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return base::Error::from_errno(errno);
  }
  if (!replacement_) return {};
  if (base::Result<void> finished = replacement_->finish(); !finished.ok()) return finished;
  const std::string& work_path = replacement_->path();
  // The owner and the group of the file replaced, as its mode: root
  // writing another user's table leaves it theirs. A user who may not give
  // a file away keeps the group where it can be kept, and is otherwise the
  // owner of the new table, as of any file they write. The owner goes
  // first, as a change of owner clears the set-user-ID bits of the mode.
  if (owner_) {
    struct stat st {};
    if (::stat(work_path.c_str(), &st) == 0 && (st.st_uid != owner_->first || st.st_gid != owner_->second) &&
        ::chown(work_path.c_str(), owner_->first, owner_->second) != 0) {
      if (::geteuid() == 0) return base::Error::from_errno(errno);
      // Only the group, where it can be kept; when not even that may be
      // given, the table is the user's own, as any file they write.
      [[maybe_unused]] const int group_kept =
          ::chown(work_path.c_str(), static_cast<uid_t>(-1), owner_->second);
    }
  }
  if (mode_ != 0 && ::chmod(work_path.c_str(), mode_) != 0) return base::Error::from_errno(errno);
  if (base::Result<void> named = replacement_->commit(); !named.ok()) return named;
  replacement_.reset();
  return {};
}

void TableOutput::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Whatever a writer left in the private folder goes with it.
  replacement_.reset();
}

}  // namespace report
