/*
 * Folds, joins, splits and lists names as plain bytes, keeping no state between calls. Both
 * foldings turn one byte into one byte, so a folded name keeps its length. The path functions work
 * on the text alone, except that full_path needs the current folder for a relative path. The two
 * listing functions differ in how they get a directory stream; names_of then owns it, reads it and
 * closes it.
 */
#include "base/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

namespace base {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One CP866 byte in lower case.
uint8_t fold_byte(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + ('a' - 'A'));
  if (c >= 0x80 && c <= 0x8F) return static_cast<uint8_t>(c + 0x20);  // А..П -> а..п
  // The small letters are not in one run in CP866: 0x80 goes to 0xA0, but 0x90 goes to 0xE0, past
  // the box-drawing characters.
  if (c >= 0x90 && c <= 0x9F) return static_cast<uint8_t>(c + 0x50);  // Р..Я -> р..я
  if (c == 0xF0 || c == 0xF2 || c == 0xF4 || c == 0xF6) return static_cast<uint8_t>(c + 1);
  return c;
}
}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string fold_case(std::string_view cp866_text) {
  std::string folded(cp866_text);
  // The cast to uint8_t matters where char is signed: a Cyrillic byte would be negative and miss
  // the ranges from 0x80 up.
  for (char& c : folded) c = static_cast<char>(fold_byte(static_cast<uint8_t>(c)));
  return folded;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string full_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path full;
  for (const std::filesystem::path& part : absolute) {
    // A trailing slash gives an empty last part, which is dropped too: "a/./b/" in /home becomes
    // /home/a/b.
    if (part != "." && !part.empty()) full /= part;
  }
  return full.string();
}

namespace {

// Takes ownership of `opened`. Null is allowed and gives nullopt, so callers pass on a failed open
// unchecked.
std::optional<std::vector<std::string>> names_of(DIR* opened) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> folder_names(const std::string& folder) {
  return names_of(::opendir(folder.empty() ? "." : folder.c_str()));
}

std::optional<std::vector<std::string>> folder_names_at(int folder) {
  // Opening "." anew gives a descriptor that can be read even if `folder` is O_PATH, with a read
  // position of its own.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  // fdopendir takes over fd only when it succeeds; after a failure it must be closed here.
  if (dir == nullptr) ::close(fd);
  return names_of(dir);
}

}  // namespace base
