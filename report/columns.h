#pragma once
// The table's columns, one table of {name, help text, cell} that makes the
// header, the cells of every row and the part of --help that lists them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/rows.h"

namespace report {

// One cell of the table: empty, a number, or text (a view into the row).
struct Cell {
  enum class Kind { empty, number, text } kind = Kind::empty;
  double number = 0;
  std::string_view text;
};
// A column of the table: its name in the header, what --help, the manual
// page and the README say of it, and its cell in a row. A column that
// opens a group of columns has the group's heading in --help.
struct Column {
  std::string_view name;
  std::string_view help;  // lines of at most 60 characters, "\n" between them
  Cell (*cell)(const Row&);
  std::string_view group = {};
};
// The table's columns, in order.
std::span<const Column> columns();
// The part of --help that lists the columns.
std::string columns_help();
// The cells of a row, one per column, into `out` (whose room is reused).
void cells(const Row& row, std::vector<Cell>& out);

}  // namespace report
