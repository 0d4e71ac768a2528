#pragma once
// Where the table goes: the file that --output names, put in place whole.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/result.h"
#include "report/file_id.h"

namespace report {

// The file that --output names. A regular file (or a new name) gets the
// table in a file of its own in a private folder beside it, renamed over
// it once the table is whole, so that a failed run leaves the old table in
// place and a reader never sees half of one; it keeps the permissions, the owner and the group of
// the file it replaces. A link is followed to the file it names, so the
// link stays a link. A pipe or a character device (/dev/stdout, a FIFO)
// is written to directly and never replaced. Anything else (a folder, a
// disk, a socket) is refused.
class TableOutput {
 public:
  TableOutput() = default;
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;
  ~TableOutput() { abandon(); }

  // Prepares the output; the error says why it cannot take a table.
  // A workbook must go to a file, as its format needs a whole file.
  base::Result<void> open(const std::string& path, bool workbook);
  // The file to write a workbook to (it is then renamed into place).
  const std::string& work_path() const { return replacement_->path(); }
  // The private folder beside the target, for a writer's own scratch files.
  const std::string& work_folder() const { return replacement_->folder(); }
  // Appends bytes of a CSV table.
  base::Result<void> write(std::string_view bytes);
  // The file that the table will replace, to refuse a run that reads it.
  const std::optional<FileId>& replaced() const { return replaced_; }
  // Puts the table in place.
  base::Result<void> commit();
  // Removes whatever this output made, leaving the target as it was.
  void abandon();

 private:
  std::string target_;                                  // where the table goes, links followed
  std::optional<base::Replacement> replacement_;        // none for a direct write
  int fd_ = -1;                                         // a direct write's
  unsigned mode_ = 0;                                   // of the replaced file, 0 for a new one
  std::optional<std::pair<unsigned, unsigned>> owner_;  // the replaced file's user and group
  std::optional<FileId> replaced_;
};

// Whether an output name asks for a workbook: it ends in ".xlsx", any case.
bool is_workbook_name(std::string_view path);

}  // namespace report
