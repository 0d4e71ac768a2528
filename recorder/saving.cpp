// Record saving. The lookup scans each folder's entries itself rather than
// testing for one file: a name in any letter case counts (VEXA1.DAT is
// Vexa1.dat, as it was on the old file system), and so does every kind of
// entry, a folder, a file nobody may read or a link that leads nowhere
// included. The host has no hidden attribute; a hidden file on the old
// system is simply a name here, and it counts like any other. Each folder
// is read once per save: records copied from the old machine are named
// VEXA1.DAT, and a folder of thousands of them, read again for every
// candidate, once took minutes to save in, with nothing on the screen.
//
// The chosen name is then given to a record that has already been written
// whole. The lookup and the naming are two steps, so another program can
// create the same name in between; the naming refuses an existing name,
// and the next number is taken, so that an existing record is never
// replaced.
#include "recorder/saving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "analysis/record_file.h"
#include "platform/host/names.h"

namespace recorder {

namespace {

// Every 16-bit number is a candidate once; after that the search gives up
// instead of going round for ever.
constexpr int kCandidates = 65536;

std::string reason(int error) { return std::generic_category().message(error); }

// The temporary file beside the record: a dot name, which no record name
// can be, unique to this process and this attempt.
int create_temporary(const std::string& folder, const std::string& name, std::string& temporary) {
  static std::atomic<unsigned> attempt{0};
  for (int tries = 0; tries < 100; ++tries) {
    temporary = platform::join_path(folder, "." + name + "." + std::to_string(::getpid()) + "-" +
                                                std::to_string(attempt++) + ".partial");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes all of `bytes` and flushes them to the disk; 0 or the error.
int write_whole(int fd, const std::string& bytes) {
  if (const int error = analysis::write_all(fd, bytes)) return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Gives the written file its record name, refusing a name that exists.
// Where the file system cannot rename that way, a hard link does the same
// (it too fails on an existing name), and the temporary name goes after.
int give_name(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
#ifdef __EMSCRIPTEN__
  // The web page's file system has neither that rename nor hard links. It
  // lives in the page, and only the one program that runs there writes to
  // it, so nobody can create the name between this look and the rename.
  if (errno == EMLINK || errno == ENOSYS || errno == EPERM) {
    struct stat there;
    if (::lstat(to.c_str(), &there) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
#endif
  return errno;
}

// The folder's entries flushed to the disk, so that the new name survives
// a power cut. A file system that cannot do this has nothing to flush.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

enum class Placed { ok, exists, failed };
struct Placement {
  Placed status = Placed::ok;
  std::string error;
};

// The record written whole under `name` in `folder`, or nothing at all.
Placement place_record(const std::string& bytes, const std::string& folder, const std::string& name) {
  std::string temporary;
  const int fd = create_temporary(folder, name, temporary);
  if (fd < 0) return {Placed::failed, reason(errno)};
  int error = write_whole(fd, bytes);
  // A full disk may only show when the file is closed.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = give_name(temporary, platform::join_path(folder, name));
  if (error != 0) {
    ::unlink(temporary.c_str());
    return {error == EEXIST ? Placed::exists : Placed::failed, reason(error)};
  }
  sync_folder(folder);
  return {};
}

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
      folders.push_back(platform::join_path(places.current, element));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

bool searchpath(const std::string& name, const SearchPlaces& places) {
  return TakenNames(places).taken(name);
}

TakenNames::TakenNames(const SearchPlaces& places, const FolderRead& on_read) {
  std::unordered_set<std::string> seen;
  for (const std::string& folder : search_folders(places)) {
    if (!seen.insert(folder).second) continue;  // a folder named twice holds nothing new
    const std::optional<std::vector<std::string>> entries = platform::folder_names(folder);
    if (!entries) {
      unlisted_.push_back(folder);
      continue;
    }
    if (on_read) on_read(folder);
    for (const std::string& entry : *entries) listed_.insert(platform::ascii_lower(entry));
  }
}

bool TakenNames::taken(const std::string& name) const {
  if (listed_.count(platform::ascii_lower(name)) != 0) return true;
  // A folder that may be entered but not listed still answers for an exact name.
  struct stat st {};
  for (const std::string& folder : unlisted_) {
    if (::lstat(platform::join_path(folder, name).c_str(), &st) == 0) return true;
  }
  return false;
}

bool choose_number(Saving& saving, const TakenNames& names) {
  for (int tries = 0; tries < kCandidates; ++tries) {
    // The counter wraps as a 16-bit integer of the old machine did.
    saving.l = static_cast<int16_t>(static_cast<uint16_t>(saving.l) + 1u);
    saving.number = saving.l;
    saving.fl = analysis::record_name(saving.number);
    if (!names.taken(saving.fl)) return true;
  }
  return false;
}

SaveResult save_record(Saving& saving, const analysis::Series& series, const SearchPlaces& places,
                       const BeforeWrite& before_write, const FolderRead& on_read) {
  const TakenNames names(places, on_read);
  const std::string bytes = analysis::record_bytes(series);
  for (int tries = 0; tries < kCandidates; ++tries) {
    if (!choose_number(saving, names)) break;
    const std::string path = platform::join_path(places.current, saving.fl);
    if (before_write) before_write(path);
    const Placement placed = place_record(bytes, places.current, saving.fl);
    switch (placed.status) {
      case Placed::ok:
        return {SaveStatus::saved, path, ""};
      case Placed::exists:
        continue;  // created after the lookup: try the next number
      case Placed::failed:
        return {SaveStatus::failed, path, placed.error};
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
  return platform::join_path(platform::join_path(drive_c, "vexa"), "records");
}

std::string user_data_folder(const char* xdg_data_home, const std::string& home) {
  // A relative value is no base folder at all, by the XDG rules.
  using platform::join_path;
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') return join_path(xdg_data_home, "beatrec");
  return join_path(join_path(join_path(home, ".local"), "share"), "beatrec");
}

std::string fallback_folder(const std::string& failed, const std::string& drive_c,
                            const std::string& data_folder) {
  namespace fs = std::filesystem;
  const std::string records = records_folder(drive_c);
  std::error_code ec;
  // The same folder by its name (a trailing "/" or "." aside), or by a
  // link or another path to it.
  const auto normal = [](const std::string& p) {
    fs::path n = fs::path(p).lexically_normal();
    return n.has_filename() ? n : n.parent_path();
  };
  const bool same = normal(failed) == normal(records) || fs::equivalent(failed, records, ec);
  return same ? data_folder : records;
}

SaveResult save_in_fallback(const analysis::Series& series, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return {SaveStatus::failed, folder, ec.message()};
  Saving saving;
  return save_record(saving, series, {folder, std::nullopt});
}

}  // namespace recorder
