#pragma once
// The table as an Excel workbook, for an --output name that ends in ".xlsx".

#include <string>

#include "base/result.h"
#include "report/rows.h"

namespace report {

// The table as an Excel workbook: one sheet, the header row frozen, number
// cells for numbers, columns as wide as their contents (within reason),
// and error rows shaded so that they stand out.
class Workbook {
 public:
  // `scratch` is a folder of our own for the library's temporary files.
  Workbook(const std::string& path, const std::string& scratch);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  void add(const Row& row);
  // Writes the file.
  base::Result<void> close();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace report
