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
//
// Everything in a folder is reached from the folder's descriptor, never by
// a path joined together: a folder's full name may be longer than the
// system takes, and the current folder may lie inside a folder that this
// user may not enter.
#include "recorder/saving.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "analysis/record_file.h"
#include "platform/host/names.h"

namespace recorder {

namespace {

// Every 16-bit number is a candidate once; after that the search gives up
// instead of going round for ever.
constexpr int kCandidates = 65536;

// A folder is held open only to reach the names in it, which needs no
// permission to read it. The web page's file system knows no such mode.
#if defined(O_PATH) && !defined(__EMSCRIPTEN__)
constexpr int kHoldFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHoldFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::string reason(int error) { return std::generic_category().message(error); }

// A descriptor that is closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens a folder to reach the names in it. A path that the system refuses
// as too long is followed one component at a time.
Fd open_folder(const std::string& path) {
  Fd fd(::open(path.empty() ? "." : path.c_str(), kHoldFolder));
  if (fd || errno != ENAMETOOLONG) return fd;
  Fd at(::open(path.front() == '/' ? "/" : ".", kHoldFolder));
  size_t start = 0;
  while (at && start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) at = Fd(::openat(at.get(), path.substr(start, end - start).c_str(), kHoldFolder));
    start = end + 1;
  }
  return at;
}

// The current folder of a save: "." for the process's own.
Fd open_current(const SearchPlaces& places) {
  return places.is_working_folder ? Fd(::open(".", kHoldFolder)) : open_folder(places.current);
}

// Whether `fd` is still the file called `name` in `folder`.
bool still_named(int folder, const std::string& name, int fd) {
  struct stat mine {}, there {};
  return ::fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
         ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

// The lock that a writer holds on its temporary file, so that no other
// save takes the file for one left behind. A file system without locks
// lets nobody take it either. Returns false when another save has the
// lock or has removed the file: it was taken for a left-over in the moment
// between its making and the locking, and a new one is needed.
bool lock_as_writer(int folder, const std::string& name, int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK && errno != EINTR;
  return still_named(folder, name, fd);
}

// The temporary file beside the record, locked: a dot name, which no
// record name can be, unique to this process and this attempt.
int create_temporary(int folder, const std::string& name, std::string& temporary) {
  static std::atomic<unsigned> attempt{0};
  for (int tries = 0; tries < 100; ++tries) {
    temporary = "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt++) + ".partial";
    Fd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (lock_as_writer(folder, temporary, fd.get())) return fd.release();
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
int give_name(int folder, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
  }
#ifdef __EMSCRIPTEN__
  // The web page's file system has neither that rename nor hard links. It
  // lives in the page, and only the one program that runs there writes to
  // it, so nobody can create the name between this look and the rename.
  if (errno == EMLINK || errno == ENOSYS || errno == EPERM) {
    struct stat there;
    if (::fstatat(folder, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
  }
#endif
  return errno;
}

// The folder's entries flushed to the disk, so that the new name survives
// a power cut. A file system that cannot do this has nothing to flush.
void sync_folder(int folder) {
  const Fd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

enum class Placed { ok, exists, failed };
struct Placement {
  Placed status = Placed::ok;
  std::string error;
};

// The record written whole under `name` in `folder`, or nothing at all.
// The temporary file stays locked until it has its name.
Placement place_record(const std::string& bytes, int folder, const std::string& name) {
  std::string temporary;
  Fd fd(create_temporary(folder, name, temporary));
  if (!fd) return {Placed::failed, reason(errno)};
  int error = write_whole(fd.get(), bytes);
  if (error == 0) error = give_name(folder, temporary, name);
  if (error != 0) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return {error == EEXIST ? Placed::exists : Placed::failed, reason(error)};
  }
  sync_folder(folder);
  return {};
}

// The bytes at the start of a file, up to one more than a record can
// hold, so that a longer file shows as such.
std::optional<std::string> head_of(int fd) {
  std::string bytes;
  std::array<char, 256> piece{};
  const size_t limit = static_cast<size_t>(analysis::kIntervals) * 9 + 1;
  while (bytes.size() < limit) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(piece.data(), static_cast<size_t>(n));
  }
  return bytes;
}

// Whether `bytes` are a whole record file as saving writes it: 100
// intervals, each in the record format, and nothing else.
bool whole_record(const std::string& bytes) {
  analysis::Series series;
  analysis::Reader reader;
  analysis::read_record_bytes(bytes, series, reader);
  return analysis::record_bytes(series) == bytes;
}

// The temporary files that killed saves left in the folder: each that
// holds a whole record becomes the next free record, each other one is
// removed. A file whose lock another save holds is being written, and a
// file that is no regular file is nothing of this program's: both stay.
std::vector<Recovered> recover_partials(int folder, const std::string& shown_folder, Saving& saving,
                                        const TakenNames& names) {
  std::vector<Recovered> recovered;
  for (const std::string& partial : names.partials()) {
    const Fd fd(::openat(folder, partial.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !still_named(folder, partial, fd.get())) continue;
    const std::optional<std::string> bytes = head_of(fd.get());
    if (!bytes) continue;
    Recovered found{partial, "", false, ""};
    if (!whole_record(*bytes)) {
      if (::unlinkat(folder, partial.c_str(), 0) == 0) {
        found.removed = true;
      } else {
        found.error = reason(errno);
      }
      recovered.push_back(found);
      continue;
    }
    const Saving before = saving;
    int error = EEXIST;
    while (error == EEXIST && choose_number(saving, names)) error = give_name(folder, partial, saving.fl);
    if (error == 0) {
      ::fsync(fd.get());
      found.record = platform::join_path(shown_folder, saving.fl);
    } else {
      // The number it could not take is still free for the new record.
      saving = before;
      found.error = error == EEXIST ? "no free record number is left" : reason(error);
    }
    recovered.push_back(found);
  }
  if (!recovered.empty()) sync_folder(folder);
  return recovered;
}

bool digits(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

bool prefix(std::string_view& text, std::string_view start) {
  if (text.substr(0, start.size()) != start) return false;
  text.remove_prefix(start.size());
  return true;
}

}  // namespace

bool is_partial_name(std::string_view name) {
  // "." + VexaN.dat + "." + process + "-" + attempt + ".partial", where N
  // may be negative, as a 16-bit number that went round.
  if (!prefix(name, ".Vexa")) return false;
  prefix(name, "-");
  return digits(name) && prefix(name, ".dat.") && digits(name) && prefix(name, "-") && digits(name) &&
         name == ".partial";
}

std::vector<std::string> search_folders(const SearchPlaces& places) {
  std::vector<std::string> folders{places.current};
  folders.insert(folders.end(), places.also_searched.begin(), places.also_searched.end());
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
  const std::vector<std::string> folders = search_folders(places);
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& folder = folders[i];
    if (!seen.insert(folder).second) continue;  // a folder named twice holds nothing new
    Fd fd = i == 0 ? open_current(places) : open_folder(folder);
    if (!fd) continue;  // missing, or out of reach: it holds nothing that can be found
    const std::optional<std::vector<std::string>> entries = platform::folder_names_at(fd.get());
    if (!entries) {
      unlisted_.push_back(fd.release());
      continue;
    }
    if (on_read) on_read(folder);
    for (const std::string& entry : *entries) {
      listed_.insert(platform::ascii_lower(entry));
      if (i == 0 && is_partial_name(entry)) partials_.push_back(entry);
    }
  }
}

TakenNames::~TakenNames() {
  for (const int fd : unlisted_) ::close(fd);
}

bool TakenNames::taken(const std::string& name) const {
  if (listed_.count(platform::ascii_lower(name)) != 0) return true;
  // A folder that may be entered but not listed still answers for an exact name.
  struct stat st {};
  for (const int folder : unlisted_) {
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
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
  const Fd folder = open_current(places);
  const int opened = errno;
  SaveResult result;
  if (folder) result.recovered = recover_partials(folder.get(), places.current, saving, names);
  for (int tries = 0; tries < kCandidates; ++tries) {
    if (!choose_number(saving, names)) break;
    result.path = platform::join_path(places.current, saving.fl);
    if (before_write) before_write(result.path);
    const Placement placed = folder ? place_record(bytes, folder.get(), saving.fl)
                                    : Placement{Placed::failed, reason(opened)};
    switch (placed.status) {
      case Placed::ok:
        return result;
      case Placed::exists:
        continue;  // created after the lookup: try the next number
      case Placed::failed:
        result.status = SaveStatus::failed;
        result.error = placed.error;
        return result;
    }
  }
  result.status = SaveStatus::failed;
  result.path = places.current;
  result.error = "no free record number is left";
  return result;
}

SearchPlaces process_places() {
  SearchPlaces places;
  places.is_working_folder = true;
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

SaveResult save_in_fallback(const analysis::Series& series, const std::string& folder,
                            const std::vector<std::string>& where_it_belongs) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return {SaveStatus::failed, folder, ec.message(), {}};
  Saving saving;
  return save_record(saving, series, {folder, std::nullopt, false, where_it_belongs});
}

}  // namespace recorder
