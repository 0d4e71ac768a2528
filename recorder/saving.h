#pragma once
// Saving the interval series as a new record file: the smallest record
// number whose name is in use nowhere on the search path, written into the
// current folder, never over an existing file.
//
// The places are passed in explicitly (the current folder and the value of
// PATH), so that the lookup can be tried on any folder tree; the flow hands
// in the process's own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/series.h"
#include "base/result.h"

namespace recorder {

// The saving's program-wide state.
struct Saving {
  int16_t last_tried = 0;  // last candidate record number tried
  int16_t number = 0;      // the number being tried; at the end, the one written
  std::string name;        // the bare record name of `number`
};

// Where the lookup searches and the record goes.
struct SearchPlaces {
  std::string current;              // the current folder; the record is written here
  std::optional<std::string> path;  // the value of PATH; empty optional: not set
  // Whether `current` is the process's own current folder. It is then
  // reached as "." rather than by its name, so that a folder whose full
  // name is longer than the system takes, or one inside a folder that
  // this user may no longer enter, still takes the record.
  bool is_working_folder = false;
  // Folders searched after the current one and before those of PATH: for
  // a record saved elsewhere than where it belongs, the places of the
  // lookup where it belongs, so that it can be moved there as it is.
  std::vector<std::string> also_searched{};
};

// The places of the lookup in order: the current folder, the folders
// also searched, then each element of PATH. Elements are separated by ':', the host's separator. An
// element that is empty stands for the root folder "/", the host's
// counterpart of the root of the current drive; a relative element is
// taken relative to the current folder. A PATH that is set but empty
// counts as not set, since the old system could not hold an empty variable.
std::vector<std::string> search_folders(const SearchPlaces& places);

// Called with each folder whose entries the lookup reads; the tests count
// the reads with it.
using FolderRead = std::function<void(const std::string& folder)>;

// The names in use on the search path, each folder read once, so that
// trying thousands of candidates costs one pass over every folder rather
// than one per candidate. A folder that cannot be listed (missing, or one
// that may be entered but not read) is asked for each exact name instead.
class TakenNames {
 public:
  explicit TakenNames(const SearchPlaces& places, const FolderRead& on_read = {});
  ~TakenNames();
  TakenNames(const TakenNames&) = delete;
  TakenNames& operator=(const TakenNames&) = delete;
  // Whether any place holds an entry called `name`, in any letter case.
  bool taken(const std::string& name) const;
  // The hidden temporary files of saving found in the current folder, sorted.
  const std::vector<std::string>& partials() const { return partials_; }

 private:
  std::unordered_set<std::string> listed_;  // lower-cased names of the listed folders
  std::vector<int> unlisted_;               // folders that could not be listed, held open
  std::vector<std::string> partials_;
};

// Takes the next free record number into saving.number and its name into
// saving.name. Returns false only when every 16-bit number has been tried.
bool choose_number(Saving& saving, const TakenNames& names);

// A hidden temporary file that an earlier save left behind when it was
// killed half way, found and dealt with by a later save into its folder.
struct Recovered {
  std::string partial;   // its name in the folder
  std::string record;    // the record it became; empty when it was incomplete
  bool removed = false;  // incomplete, and removed
  std::string error;     // why it could be neither named nor removed
};

// A record saved, and what earlier saves left behind, in name order.
struct SavedRecord {
  std::string path;  // the record file written
  std::vector<Recovered> recovered{};
};
// A record that could not be saved: the file that could not be written
// (the folder, when no number was free), why, and what earlier saves left
// behind, which was dealt with all the same.
struct SaveFailure {
  std::string path;
  base::Error error;
  std::vector<Recovered> recovered{};
};
using SaveResult = base::Result<SavedRecord, SaveFailure>;

// What earlier saves left behind, whether or not the save succeeded.
inline const std::vector<Recovered>& recovered_by(const SaveResult& result) {
  return result.ok() ? result.value().recovered : result.error().recovered;
}

// Whether `name` is one of the hidden temporary files that saving writes a
// record into before it gives it its name.
bool is_partial_name(std::string_view name);

// Called between the lookup and the write with the path about to be
// written; the tests use it to let a name appear in that moment.
using BeforeWrite = std::function<void(const std::string& path)>;

// Chooses the number and writes the record file into the current folder.
// The record is written to a temporary file beside it, flushed to the disk
// and only then given its name, by an operation that refuses a name that
// exists: a record is whole or absent, even when the program is killed
// half way, and when a file of that name appears after the lookup the next
// number is taken. The folder is flushed too, so that the name survives a
// power cut.
//
// The writer holds a lock on its temporary file until the file has its
// name. A temporary file in the folder whose lock can be had was left by
// a save that was killed: before its own record, the save gives each such
// file that holds a whole record the next free number, and removes each
// that does not. One that another running save holds is left alone.
SaveResult save_record(Saving& saving, const analysis::Series& series, const SearchPlaces& places,
                       const BeforeWrite& before_write = {}, const FolderRead& on_read = {});

// The process's own places: its current folder and its PATH.
SearchPlaces process_places();

// The folder where records go when the current folder means nothing (a
// start from the desktop menu, ./dev.sh run): vexa/records under drive C:,
// so that beatview finds them with the folder answer "records".
std::string records_folder(const std::string& drive_c);

// The user's own data folder of beatrec: $XDG_DATA_HOME/beatrec, by
// default ~/.local/share/beatrec (`home` stands for ~).
std::string user_data_folder(const char* xdg_data_home, const std::string& home);

// Where a record goes that could not be written into `failed`: the records
// folder under drive C:, or the user's data folder when the records folder
// is the one that failed.
std::string fallback_folder(const std::string& failed, const std::string& drive_c,
                            const std::string& data_folder);

// A record that could not be saved where it belongs, saved instead in the
// fallback folder (made if need be) with the same care as the first
// attempt, under the first record name that is free there and in every
// folder of `where_it_belongs` (the lookup of the first attempt), so that
// the file can be moved to where it belongs as it is.
SaveResult save_in_fallback(const analysis::Series& series, const std::string& folder,
                            const std::vector<std::string>& where_it_belongs = {});

}  // namespace recorder
