// Record saving. The lookup scans each folder's entries itself rather than
// testing for one file: a name in any letter case counts (VEXA1.DAT is
// Vexa1.dat, as it was on the old file system), and so does every kind of
// entry, a folder, a file nobody may read or a link that leads nowhere
// included. The host has no hidden attribute; a hidden file on the old
// system is simply a name here, and it counts like any other.
//
// The chosen name is then created exclusively. The lookup and the creation
// are two steps, so another program can create the same name in between;
// the exclusive creation notices, and the next number is taken, so that an
// existing record is never replaced.

#include "recorder/saving.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "analysis/record_file.h"
#include "platform/host/names.h"

namespace recorder {

namespace {

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Every 16-bit number is a candidate once; after that the search gives up
// instead of going round for ever.
constexpr int kCandidates = 65536;

}  // namespace

std::vector<std::string> search_folders(const SearchPlaces& places) {
  std::vector<std::string> folders{places.current};
  if (!places.path || places.path->empty()) return folders;
  const std::string& path = *places.path;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    const std::string element = path.substr(start, end == std::string::npos ? end : end - start);
    if (element.empty()) {
      folders.emplace_back("/");
    } else if (element.front() == '/') {
      folders.push_back(element);
    } else {
      folders.push_back(join(places.current, element));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

bool entry_exists(const std::string& folder, const std::string& name) {
  // The exact name first: it is found even in a folder that may be
  // entered but not listed.
  struct stat st {};
  if (::lstat(join(folder, name).c_str(), &st) == 0) return true;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return false;  // a folder that is missing or cannot be read holds nothing we can see
  while (const dirent* entry = ::readdir(dir.get())) {
    if (platform::same_ignoring_ascii_case(entry->d_name, name)) return true;
  }
  return false;
}

bool searchpath(const std::string& name, const SearchPlaces& places) {
  for (const std::string& folder : search_folders(places)) {
    if (entry_exists(folder, name)) return true;
  }
  return false;
}

bool choose_number(Saving& saving, const SearchPlaces& places) {
  for (int tries = 0; tries < kCandidates; ++tries) {
    // The counter wraps as a 16-bit integer of the old machine did.
    saving.l = static_cast<int16_t>(static_cast<uint16_t>(saving.l) + 1u);
    saving.number = saving.l;
    saving.fl = analysis::record_name(saving.number);
    if (!searchpath(saving.fl, places)) return true;
  }
  return false;
}

SaveResult save_record(Saving& saving, const analysis::Series& series,
                       const SearchPlaces& places, const BeforeWrite& before_write) {
  for (int tries = 0; tries < kCandidates; ++tries) {
    if (!choose_number(saving, places)) break;
    const std::string path = join(places.current, saving.fl);
    if (before_write) before_write(path);
    const analysis::WriteResult written =
        analysis::write_record(series, path, analysis::WriteMode::exclusive);
    switch (written.status) {
      case analysis::WriteStatus::ok:
        return {SaveStatus::saved, path, ""};
      case analysis::WriteStatus::exists:
        continue;  // created after the lookup: try the next number
      case analysis::WriteStatus::failed:
        return {SaveStatus::failed, path, written.error};
    }
  }
  return {SaveStatus::failed, places.current, "no free record number is left"};
}

SearchPlaces process_places() {
  SearchPlaces places;
  std::error_code ec;
  places.current = std::filesystem::current_path(ec).string();
  // A current folder that has been removed has no path; its entries can
  // still be tried by name.
  if (ec) places.current = std::string(1, '.');
  if (const char* path = std::getenv("PATH")) places.path = std::string(path);
  return places;
}

std::string records_folder(const std::string& drive_c) {
  return join(join(drive_c, "vexa"), "records");
}

}  // namespace recorder
