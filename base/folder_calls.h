#pragma once
// The two places where the file layer meets file systems that differ: the
// system's own, and the web page's, which lives in the page and knows no
// O_PATH and no hard links. The web page's build has its own answers
// (web/folder_calls.cpp).

#include <string>

namespace base::folder_calls {

// The flags that open a folder only to hold it for the *at() calls.
int hold_folder_flags();

// The last way for rename_no_replace, where the file system could neither
// rename without replacing nor make a hard link (`link_error` is why the
// link failed): 0, or the errno to give.
int rename_without_link(int folder, const std::string& from, const std::string& to, int link_error);

}  // namespace base::folder_calls
