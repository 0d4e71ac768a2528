#pragma once
// The index panel: the indices in text columns 65..80 of rows 3..11 of the
// result screen.

#include <string>
#include <utility>
#include <vector>

#include "analysis/indices.h"

namespace platform {
class Pc;
}

namespace drawing {

// The panel's lines as (row, CP866 text) in the order they are written.
std::vector<std::pair<int, std::string>> panel_lines(const analysis::Indices& indices);
// Writes the panel: for each line a one-row window at column 65 of its row,
// then the console output.
void write_panel(platform::Pc& pc, const analysis::Indices& indices);

}  // namespace drawing
