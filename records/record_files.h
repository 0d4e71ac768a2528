#pragma once
// The record files on the disk. Their bytes, and the rules by which they
// are read, are analysis/record_file.h's; the files are opened, read and
// written here, through the ground floor's file layer.

#include <string>

#include "analysis/record_file.h"
#include "analysis/series.h"
#include "base/files.h"
#include "base/result.h"

namespace records {

// Reads the file at a host path. When it cannot be opened, is no regular
// file (a folder, a FIFO, a device), or reading it fails (an I/O error), the
// series and the reader are left as they were and the error says why: the
// system's error number (0 for a path that is no regular file and no
// folder) and its words. An empty file is no error: it reads as 100 times
// the unchanged j. With `facts`, the file is scanned to its end, so that
// the numbers after the hundredth are counted too.
base::Result<void> read_record(const std::string& path, analysis::Series& series, analysis::Reader& reader,
                               analysis::RecordFacts* facts = nullptr);

enum class WriteMode {
  replace,    // in place of a regular file of that name, or as a new file
  exclusive,  // only as a new file; an existing entry of that name is an error
};
// Writes the record file whole (permissions 0644 before the umask, or as
// a replaced file's were), or not at all: no partial record is ever left,
// and nothing but a regular file is replaced. `name_taken` is only
// reported in WriteMode::exclusive.
base::Result<void, base::NewFileFailure> write_record(const analysis::Series& series, const std::string& path,
                                                      WriteMode mode = WriteMode::replace);

}  // namespace records
