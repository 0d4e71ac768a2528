// The mapping of DOS record paths onto the host's file system. It works on
// the components one at a time, because the letter case of each one has to
// be found among the entries of the folder before it.

#include "analyser/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "base/names.h"
#include "platform/text/cp866.h"

namespace analyser {

namespace {

bool entry_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entries of `folder` that stand for the CP866 component: the one of
// exactly that name first, then those that equal it without regard to
// case, in byte order. A host name that CP866 cannot spell could never have
// been typed, so it is passed over rather than compared through a '?'.
std::vector<std::string> candidates(const std::string& folder, std::string_view component) {
  std::vector<std::string> found;
  const std::string exact = platform::utf8(component);
  if (entry_exists(base::join_path(folder, exact))) found.push_back(exact);
  const std::string wanted = base::fold_case(component);
  // A folder that cannot be listed offers no other spelling.
  for (const std::string& name : base::folder_names(folder).value_or(std::vector<std::string>{})) {
    if (name == exact) continue;
    const std::string spelled = platform::cp866(name);
    if (platform::utf8(spelled) != name) continue;
    if (base::fold_case(spelled) == wanted) found.push_back(name);
  }
  return found;
}

std::string join(const std::string& root, const std::vector<std::string>& names) {
  std::string path = root;
  for (const std::string& name : names) path = base::join_path(path, name);
  return path;
}

}  // namespace

std::string host_path(std::string_view dos_path, const std::string& drive_c) {
  if (dos_path.size() >= 2 && (dos_path[0] == 'c' || dos_path[0] == 'C') && dos_path[1] == ':') {
    dos_path.remove_prefix(2);
  }

  // Split first, so that ".." can be settled before any lookup.
  std::vector<std::string_view> components;
  while (!dos_path.empty()) {
    const size_t end = dos_path.find_first_of("\\/");
    const std::string_view part = dos_path.substr(0, end);
    if (part == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.push_back(part);
    }
    if (end == std::string_view::npos) break;
    dos_path.remove_prefix(end + 1);
  }

  // The first spelling, in the order of the candidates, under which the
  // whole path exists. Two folders whose names differ only in case (vexa
  // and VEXA) are both tried, so that the record is found in either.
  std::vector<std::string> names;
  const std::function<bool(size_t)> resolve = [&](size_t i) {
    if (i == components.size()) return true;
    for (const std::string& name : candidates(join(drive_c, names), components[i])) {
      names.push_back(name);
      if (resolve(i + 1)) return true;
      names.pop_back();
    }
    return false;
  };
  if (resolve(0)) return join(drive_c, names);

  // Not found: the part that exists, taking the first candidate each time,
  // and the rest as typed, so that the result names the file looked for.
  names.clear();
  bool found_so_far = true;
  for (const std::string_view component : components) {
    if (found_so_far) {
      const std::vector<std::string> found = candidates(join(drive_c, names), component);
      if (!found.empty()) {
        names.push_back(found.front());
        continue;
      }
      found_so_far = false;
    }
    names.push_back(platform::utf8(component));
  }
  return join(drive_c, names);
}

}  // namespace analyser
