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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "analysis/record_file.h"
#include "base/files.h"
#include "base/names.h"

namespace recorder {

namespace {

// Every 16-bit number is a candidate once; after that the search gives up
// instead of going round for ever.
constexpr int kCandidates = 65536;

using base::Fd;
using base::reason;

// The current folder of a save: "." for the process's own.
Fd open_current(const SearchPlaces& places) {
  return base::open_folder(places.is_working_folder ? std::string() : places.current);
}

// The bytes at the start of a file, up to one more than a record can
// hold, so that a longer file shows as such.
base::Result<std::string> head_of(int fd) {
  std::string bytes;
  const size_t limit = static_cast<size_t>(analysis::kIntervals) * 9 + 1;
  if (base::Result<void> read = base::read_up_to(fd, bytes, limit); !read.ok()) return read.error();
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
    if (!base::take_left_over(folder, partial, fd.get())) continue;
    const base::Result<std::string> bytes = head_of(fd.get());
    if (!bytes.ok()) continue;
    Recovered found{partial, "", false, ""};
    if (!whole_record(bytes.value())) {
      if (::unlinkat(folder, partial.c_str(), 0) == 0) {
        found.removed = true;
      } else {
        found.error = reason(errno);
      }
      recovered.push_back(found);
      continue;
    }
    const Saving before = saving;
    base::Result<void> named = base::Error::from_errno(EEXIST);
    while (!named.ok() && named.error().code == EEXIST && choose_number(saving, names))
      named = base::rename_no_replace(folder, partial, saving.name);
    if (named.ok()) {
      ::fsync(fd.get());
      found.record = base::join_path(shown_folder, saving.name);
    } else {
      // The number it could not take is still free for the new record.
      saving = before;
      found.error = named.error().code == EEXIST ? "no free record number is left" : named.error().text;
    }
    recovered.push_back(found);
  }
  if (!recovered.empty()) base::sync_folder(folder);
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
      folders.push_back(base::join_path(places.current, element));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

TakenNames::TakenNames(const SearchPlaces& places, const FolderRead& on_read) {
  std::unordered_set<std::string> seen;
  const std::vector<std::string> folders = search_folders(places);
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& folder = folders[i];
    if (!seen.insert(folder).second) continue;  // a folder named twice holds nothing new
    Fd fd = i == 0 ? open_current(places) : base::open_folder(folder);
    if (!fd) continue;  // missing, or out of reach: it holds nothing that can be found
    const std::optional<std::vector<std::string>> entries = base::folder_names_at(fd.get());
    if (!entries) {
      unlisted_.push_back(fd.release());
      continue;
    }
    if (on_read) on_read(folder);
    for (const std::string& entry : *entries) {
      listed_.insert(base::ascii_lower(entry));
      if (i == 0 && is_partial_name(entry)) partials_.push_back(entry);
    }
  }
}

TakenNames::~TakenNames() {
  for (const int fd : unlisted_) ::close(fd);
}

bool TakenNames::taken(const std::string& name) const {
  if (listed_.count(base::ascii_lower(name)) != 0) return true;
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
    saving.last_tried = static_cast<int16_t>(static_cast<uint16_t>(saving.last_tried) + 1u);
    saving.number = saving.last_tried;
    saving.name = analysis::record_name(saving.number);
    if (!names.taken(saving.name)) return true;
  }
  return false;
}

SaveResult save_record(Saving& saving, const analysis::Series& series, const SearchPlaces& places,
                       const BeforeWrite& before_write, const FolderRead& on_read) {
  const TakenNames names(places, on_read);
  const std::string bytes = analysis::record_bytes(series);
  const Fd folder = open_current(places);
  const int opened = errno;
  std::vector<Recovered> recovered;
  if (folder) recovered = recover_partials(folder.get(), places.current, saving, names);
  for (int tries = 0; tries < kCandidates; ++tries) {
    if (!choose_number(saving, names)) break;
    std::string path = base::join_path(places.current, saving.name);
    if (before_write) before_write(path);
    // The record is written whole under its name, or not at all.
    const base::Result<void, base::NewFileFailure> placed =
        folder ? base::write_new_file(folder.get(), saving.name, bytes)
               : base::NewFileFailure{false, base::Error::from_errno(opened)};
    if (placed.ok()) return SavedRecord{std::move(path), std::move(recovered)};
    // A name created after the lookup: the next number is tried.
    if (placed.error().name_taken) continue;
    return SaveFailure{std::move(path), placed.error().error, std::move(recovered)};
  }
  return SaveFailure{places.current, base::Error::from_text("no free record number is left"),
                     std::move(recovered)};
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
  return base::join_path(base::join_path(drive_c, "vexa"), "records");
}

std::string user_data_folder(const char* xdg_data_home, const std::string& home) {
  // A relative value is no base folder at all, by the XDG rules.
  using base::join_path;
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
  if (ec) return SaveFailure{folder, base::Error::from_errno(ec.value()), {}};
  Saving saving;
  return save_record(saving, series, {folder, std::nullopt, false, where_it_belongs});
}

}  // namespace recorder
