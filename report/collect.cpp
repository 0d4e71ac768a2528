// From PATH arguments to the sorted list of record files.
//
// The walk trusts the file system's names and types only: a record file is
// a regular file (or a link to one) whose name has the record form, found
// directly in a folder given on the command line or, with --recursive, in
// any folder below it. Whatever else lies there (notes, backups such as
// Vexa1.dat.bak, pictures) is left alone. Links to folders are not walked
// into, so a link that points back up cannot make the walk endless.
//
// The order of the table does not depend on the order in which the system
// lists a folder or on the order of the arguments: everything is sorted at
// the end, and a file reached twice (a folder and a file in it, or the same
// argument twice) is kept once.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "analysis/series.h"
#include "base/names.h"
#include "base/result.h"
#include "report/collect.h"

namespace report {

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The record number of a file name: the text between the stem and the
// extension when that text is all digits.
std::optional<std::string_view> record_number(std::string_view name) {
  if (!is_record_name(name)) return std::nullopt;
  std::string_view number =
      name.substr(analysis::kRecordStem.size(),
                  name.size() - analysis::kRecordStem.size() - analysis::kRecordExtension.size());
  if (!all_digits(number)) return std::nullopt;
  return number;
}

// Folders compare name by name: a separator sorts before every other
// character, so a folder comes before the folders below it and before any
// sibling whose name it begins (a, a/b, a-b, ab).
int compare_folders(std::string_view a, std::string_view b) {
  // Most comparisons are of two files in one folder.
  if (a == b) return 0;
  const size_t n = std::min(a.size(), b.size());
  const size_t i = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
  if (i < n) {
    const unsigned ca = a[i] == '/' ? 0u : static_cast<unsigned char>(a[i]);
    const unsigned cb = b[i] == '/' ? 0u : static_cast<unsigned char>(b[i]);
    return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : 1;
}

// The file system library's errors are the system's error numbers.
std::string system_reason(const std::error_code& ec) { return base::reason(ec.value()); }

// The path that the table shows for a name below a folder argument. The
// folder "." is left out, so that a report made inside the records folder
// reads group1/Vexa7.dat rather than ./group1/Vexa7.dat. Paths are joined
// as text: the walk makes one for every file, and parsing each into a
// path object would cost more than listing the folder.
std::string join(const std::string& folder, const std::string& relative) {
  if (relative.empty()) return folder;
  if (folder == "." || folder == "./") return relative;
  if (!folder.empty() && folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

// The entry for a named item of a folder that is to be read: a regular
// file (or a link to one) is read; a pipe, a device, a dangling or looping
// link with such a name is reported as it would be if it were given on the
// command line, so that no record goes missing from the table without a
// word. A folder is a folder whatever its name: it is walked with
// --recursive (unless it is reached through a link) and passed over
// without, as every other folder is; no entry is made for it.
std::optional<Entry> named_entry(const fs::directory_entry& item, std::string path, std::string relative,
                                 Entry::Kind kind) {
  std::error_code ec;
  const fs::file_status status = item.status(ec);
  std::string error;
  if (status.type() == fs::file_type::not_found) {
    error = system_reason(std::make_error_code(std::errc::no_such_file_or_directory));
  } else if (ec) {
    error = system_reason(ec);  // a link loop, a folder that may not be entered
  } else if (fs::is_directory(status)) {
    return std::nullopt;
  } else if (!fs::is_regular_file(status)) {
    error = "not a record file or folder";
  }
  return Entry{std::move(path), std::move(relative), std::move(error), kind};
}

void walk(const std::string& argument, const std::string& below, const Search& search, Collected& found) {
  std::vector<Entry>& entries = found.entries;
  std::error_code ec;
  fs::directory_iterator it(join(argument, below), ec);
  if (ec) {
    entries.push_back({join(argument, below), below, system_reason(ec)});
    return;
  }
  std::vector<std::string> subfolders;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& item = *it;
    const std::string& full = item.path().native();
    const std::string_view name = std::string_view(full).substr(full.rfind('/') + 1);
    std::error_code type_ec;
    // The link itself decides whether to walk into it; the file it points
    // to decides whether it is a record.
    if (search.recursive && item.is_directory(type_ec) && !item.is_symlink(type_ec)) {
      subfolders.push_back(below.empty() ? std::string(name) : below + "/" + std::string(name));
      continue;
    }
    Entry::Kind kind = Entry::Kind::record;
    if (!is_record_name(name)) {
      if (!is_rr_name(name)) continue;
      if (!search.rr) {
        ++found.rr_skipped;
        continue;
      }
      kind = Entry::Kind::rr;
    }
    std::string relative = below.empty() ? std::string(name) : below + "/" + std::string(name);
    // The type comes with the listing; only a link, or an entry that is not
    // a regular file, costs a look at what it is.
    if (item.is_regular_file(type_ec) && !item.is_symlink(type_ec)) {
      entries.push_back({join(argument, relative), std::move(relative), {}, kind});
    } else {
      std::string path = join(argument, relative);
      if (auto entry = named_entry(item, std::move(path), std::move(relative), kind)) {
        entries.push_back(std::move(*entry));
      }
    }
  }
  if (ec) {
    entries.push_back({join(argument, below), below, system_reason(ec)});
  }
  for (const std::string& sub : subfolders) walk(argument, sub, search, found);
}

}  // namespace

bool is_record_name(std::string_view name) {
  const size_t stem = analysis::kRecordStem.size();
  const size_t ext = analysis::kRecordExtension.size();
  using base::same_ignoring_ascii_case;
  return name.size() >= stem + ext && same_ignoring_ascii_case(name.substr(0, stem), analysis::kRecordStem) &&
         same_ignoring_ascii_case(name.substr(name.size() - ext), analysis::kRecordExtension);
}

namespace {

// What the table's order looks at in an entry's path, taken apart once:
// the sort compares each entry with many others.
struct SortKey {
  std::string_view folder;
  std::string_view name;
  std::optional<std::string_view> number;  // the record number, without leading zeros
};

SortKey sort_key(std::string_view path) {
  SortKey key;
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    key.name = path;
  } else {
    key.folder = path.substr(0, slash);
    key.name = path.substr(slash + 1);
  }
  key.number = record_number(key.name);
  if (key.number) {
    const size_t first = key.number->find_first_not_of('0');
    key.number = first == std::string_view::npos ? std::string_view{} : key.number->substr(first);
  }
  return key;
}

bool key_less(const SortKey& x, const SortKey& y) {
  if (int c = compare_folders(x.folder, y.folder); c != 0) return c < 0;
  if (x.number.has_value() != y.number.has_value()) return x.number.has_value();
  if (x.number && *x.number != *y.number) {
    // Digits without leading zeros: the shorter is the smaller number.
    if (x.number->size() != y.number->size()) return x.number->size() < y.number->size();
    return *x.number < *y.number;
  }
  return x.name < y.name;
}

// The entries in the table's order, each key made once.
void sort_entries(std::vector<Entry>& entries) {
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (const Entry& e : entries) keys.push_back(sort_key(e.path));
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&keys](size_t a, size_t b) { return key_less(keys[a], keys[b]); });
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (const size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace

bool entry_less(const Entry& x, const Entry& y) { return key_less(sort_key(x.path), sort_key(y.path)); }

bool is_rr_name(std::string_view name) {
  for (std::string_view ext : {".rr", ".txt", ".csv"}) {
    if (name.size() > ext.size() &&
        base::same_ignoring_ascii_case(name.substr(name.size() - ext.size()), ext)) {
      return true;
    }
  }
  return false;
}

Collected collect(const std::vector<std::string>& paths, const Search& search) {
  Collected found;
  std::vector<Entry>& entries = found.entries;
  for (const std::string& argument : paths) {
    if (argument == kStdin) {
      entries.push_back({argument, {}, {}});
      continue;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(argument, ec);
    const std::string own_name = fs::path(argument).filename().string();
    const Entry::Kind kind = is_rr_name(own_name) ? Entry::Kind::rr : Entry::Kind::record;
    if (status.type() == fs::file_type::not_found) {
      entries.push_back({argument, own_name,
                         system_reason(std::make_error_code(std::errc::no_such_file_or_directory)), kind});
    } else if (ec) {
      entries.push_back({argument, own_name, system_reason(ec), kind});
    } else if (fs::is_directory(status)) {
      walk(argument, std::string(), search, found);
    } else if (fs::is_regular_file(status)) {
      entries.push_back({argument, own_name, {}, kind});
    } else {
      // A pipe or a device would make the reader wait or read forever.
      entries.push_back({argument, own_name, "not a record file or folder", kind});
    }
  }
  sort_entries(entries);
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.path == b.path; }),
                entries.end());
  return found;
}

}  // namespace report
