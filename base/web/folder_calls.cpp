// The web page's file system knows no O_PATH, and has neither a rename that
// refuses to replace nor hard links.

#include "base/folder_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace base::folder_calls {

int hold_folder_flags() { return O_RDONLY | O_DIRECTORY | O_CLOEXEC; }

// The page's file system lives in the page, and only the one program that
// runs there writes to it, so nobody can create the name between this look
// and the rename.
int rename_without_link(int folder, const std::string& from, const std::string& to, int link_error) {
  if (link_error == EMLINK || link_error == ENOSYS || link_error == EPERM) {
    struct stat there;
    if (::fstatat(folder, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
  }
  return link_error;
}

}  // namespace base::folder_calls
