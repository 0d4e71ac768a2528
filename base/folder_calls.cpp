#include "base/folder_calls.h"

#include <fcntl.h>

namespace base::folder_calls {

int hold_folder_flags() {
#if defined(O_PATH)
  return O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
}

// A file system without hard links cannot rename without replacing at all.
int rename_without_link(int, const std::string&, const std::string&, int link_error) { return link_error; }

}  // namespace base::folder_calls
