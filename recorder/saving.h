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

// Whether `folder` holds an entry called `name`, of any kind (file,
// folder, link, device), whatever its permissions, compared without regard
// to the case of ASCII letters.
bool entry_exists(const std::string& folder, const std::string& name);

// The search-path lookup: whether any place holds an entry called `name`.
bool searchpath(const std::string& name, const SearchPlaces& places);

// Takes the next free record number into saving.number and its name into
// saving.fl. Returns false only when every 16-bit number has been tried.
bool choose_number(Saving& saving, const SearchPlaces& places);

enum class SaveStatus { saved, failed };
struct SaveResult {
  SaveStatus status = SaveStatus::saved;
  std::string path;   // the record file written, or the one that could not be
  std::string error;  // the reason, when it failed
};

// Called between the lookup and the write with the path about to be
// written; the tests use it to let a name appear in that moment.
using BeforeWrite = std::function<void(const std::string& path)>;

// Chooses the number and writes the record file into the current folder,
// created exclusively: when a file of that name appears after the lookup,
// the next number is taken. A file that cannot be written whole is removed.
SaveResult save_record(Saving& saving, const analysis::Series& series,
                       const SearchPlaces& places, const BeforeWrite& before_write = {});

// The process's own places: its current folder and its PATH.
SearchPlaces process_places();

// The folder where records go when the current folder means nothing (a
// start from the desktop menu, ./dev.sh run): vexa/records under drive C:,
// so that beatview finds them with the folder answer "records".
std::string records_folder(const std::string& drive_c);

}  // namespace recorder
