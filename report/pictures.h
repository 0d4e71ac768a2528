#pragma once
// The pictures that --png asks for: the analyser's result screen of each
// record, under a name made from the record's path.

#include <string>
#include <vector>

#include "analysis/series.h"
#include "base/result.h"
#include "platform/pixels/font.h"
#include "report/collect.h"

namespace report {

// The picture file name of each entry: its relative path with every folder
// separator made "_" and the extension ".dat" (any case) replaced by ".png"
// (a name without it gets ".png" added): group1/Vexa7.dat becomes
// group1_Vexa7.png. A name already given in this run, compared without
// regard to letter case, gets "~2", "~3", ... before ".png", the first
// free one, in table order.
std::vector<std::string> picture_names(const std::vector<Entry>& entries);

// Draws the analyser's result screen of a series on a PC of its own (no
// window, no port, virtual time) and writes it as PNG.
class Painter {
 public:
  explicit Painter(const platform::Fonts& fonts) : fonts_(fonts) {}
  // The error says why the file cannot be written.
  base::Result<void> paint(const analysis::Series& series, const std::string& png_path) const;

 private:
  const platform::Fonts& fonts_;
};

}  // namespace report
