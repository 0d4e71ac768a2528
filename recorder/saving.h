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
#include <unordered_set>
#include <vector>

#include "analysis/series.h"

namespace recorder {

// The saving's program-wide state.
struct Saving {
  int16_t l = 0;       // last candidate record number tried
  int16_t number = 0;  // the number being tried; at the end, the one written
  std::string fl;      // the bare record name of `number`
};

// Where the lookup searches and the record goes.
struct SearchPlaces {
  std::string current;              // the current folder; the record is written here
  std::optional<std::string> path;  // the value of PATH; empty optional: not set
};

// The places of the lookup in order: the current folder, then each
// element of PATH. Elements are separated by ':', the host's separator. An
// element that is empty stands for the root folder "/", the host's
// counterpart of the root of the current drive; a relative element is
// taken relative to the current folder. A PATH that is set but empty
// counts as not set, since the old system could not hold an empty variable.
std::vector<std::string> search_folders(const SearchPlaces& places);

// The search-path lookup: whether any place holds an entry called `name`,
// of any kind (file, folder, link, device), whatever its permissions,
// compared without regard to the case of ASCII letters.
bool searchpath(const std::string& name, const SearchPlaces& places);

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
  // Whether any place holds an entry called `name`, in any letter case.
  bool taken(const std::string& name) const;

 private:
  std::unordered_set<std::string> listed_;  // lower-cased names of the listed folders
  std::vector<std::string> unlisted_;       // folders that could not be listed
};

// Takes the next free record number into saving.number and its name into
// saving.fl. Returns false only when every 16-bit number has been tried.
bool choose_number(Saving& saving, const TakenNames& names);

enum class SaveStatus { saved, failed };
struct SaveResult {
  SaveStatus status = SaveStatus::saved;
  std::string path;   // the record file written, or the one that could not be
  std::string error;  // the reason, when it failed
};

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
SaveResult save_record(Saving& saving, const analysis::Series& series,
                       const SearchPlaces& places, const BeforeWrite& before_write = {},
                       const FolderRead& on_read = {});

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
// fallback folder (made if need be) under the first free record name
// there, with the same care as the first attempt.
SaveResult save_in_fallback(const analysis::Series& series, const std::string& folder);

}  // namespace recorder
