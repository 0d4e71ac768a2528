#pragma once
// The first step of a report: the PATH arguments become a sorted list of
// entries, the record files and RR series to read and the arguments that
// failed on their own.

#include <string>
#include <string_view>
#include <vector>

namespace report {

// One row to come: a record file to read, or a PATH argument (or a folder
// below one) that failed on its own.
struct Entry {
  // The file as the table shows it and as it is opened: the PATH argument
  // joined with the names found below it (records/group1/Vexa7.dat).
  std::string path;
  // The path below the PATH argument that found it (group1/Vexa7.dat), or
  // the file's own name for a file given directly; pictures are named after it.
  std::string relative;
  // Set when there is nothing to read: the reason, for standard error and
  // for the table's error column.
  std::string error;
  // How the file is read: by the record rules, or as an RR series.
  enum class Kind { record, rr } kind = Kind::record;
};

// Whether a file name is that of an RR series: it ends in ".rr", ".txt" or
// ".csv", in any letter case.
bool is_rr_name(std::string_view file_name);

// The name that stands for standard input among the PATH arguments.
inline constexpr std::string_view kStdin = "-";

// Whether a file name is a record name: "vexa", then any text (none
// included), then ".dat", the stem and the extension in any letter case.
// Vexa7.dat, VEXA7.DAT, vexa07.Dat and Vexa.dat are; Vexa7.dat.bak,
// Vexa7.txt and notes.txt are not.
bool is_record_name(std::string_view file_name);

// The table's order: by folder (component by component), then by record
// number (the text between the stem and the extension) in numeric order
// when it is all digits, such names before all others, then by file name.
bool entry_less(const Entry& x, const Entry& y);

// What the walk looks for.
struct Search {
  bool recursive = false;
  bool rr = false;  // also RR series files found in folders
};

// Turns the PATH arguments into the sorted entries. A file given directly
// is taken whatever its name, as an RR series when it has an RR name and as
// a record otherwise; "-" is standard input. A folder contributes the
// entries with record names in it (and with `rr` those with RR names), and
// with `recursive` those of every folder below it as well (links to
// folders are not followed, so a link loop cannot make the walk endless).
// A PATH, or a named entry of a folder, that does not exist, is neither a
// file nor a folder, is a dangling or looping link, or is a folder that
// cannot be listed gives an entry with its error. A file reached twice
// gives one entry.
struct Collected {
  std::vector<Entry> entries;
  long rr_skipped = 0;  // files with RR names left alone for want of `rr`
};
Collected collect(const std::vector<std::string>& paths, const Search& search);
// The entries alone.
inline std::vector<Entry> collect(const std::vector<std::string>& paths, bool recursive) {
  return collect(paths, Search{recursive, false}).entries;
}

}  // namespace report
