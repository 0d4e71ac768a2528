#pragma once
// The identity of a file on its system, by which the report tells that a
// file it would read is the table it is writing.

namespace report {

// A file's identity on its system.
struct FileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileId&) const = default;
};

}  // namespace report
