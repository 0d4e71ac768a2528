// The table's columns are listed once, in report/columns.cpp; the README's
// column table and the manual page's COLUMNS section must name the same
// columns in the same order, so that a column added or moved in the
// program and forgotten in a document fails here.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/columns.h"
#include "report/csv.h"
#include "report/options.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> program_names() {
  std::vector<std::string> names;
  for (const report::Column& c : report::columns()) names.emplace_back(c.name);
  return names;
}

// The first cells of the README's table of columns, split at ", ".
std::vector<std::string> readme_names() {
  std::istringstream in(file_text(std::string(BEAT_SOURCE_DIR) + "/README.md"));
  std::vector<std::string> names;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("| column | meaning |")) {
      inside = true;
      std::getline(in, line);  // the rule under the header
      continue;
    }
    if (!inside) continue;
    if (!line.starts_with("| ")) break;
    std::string cell = line.substr(2, line.find(" |", 2) - 2);
    for (size_t at; (at = cell.find(", ")) != std::string::npos; cell.erase(0, at + 2))
      names.push_back(cell.substr(0, at));
    names.push_back(cell);
  }
  return names;
}

// The *names* that head the entries of the page's COLUMNS section.
std::vector<std::string> manual_names() {
  std::istringstream in(file_text(std::string(BEAT_SOURCE_DIR) + "/packaging/man/beatreport.1.scd"));
  std::vector<std::string> names;
  std::string line;
  bool inside = false;
  const std::regex name(R"(\*([a-z0-9_]+)\*)");
  while (std::getline(in, line)) {
    if (line.starts_with("# ")) inside = line == "# COLUMNS";
    if (!inside || !line.starts_with("*")) continue;
    for (std::sregex_iterator m(line.begin(), line.end(), name), end; m != end; ++m) names.push_back((*m)[1]);
  }
  return names;
}

TEST(ReportColumns, TheReadmeAndTheManualPageNameEveryColumnInOrder) {
  const std::vector<std::string> program = program_names();
  ASSERT_GE(program.size(), 45u);
  EXPECT_EQ(readme_names(), program);
  EXPECT_EQ(manual_names(), program);
}

TEST(ReportColumns, HelpListsEveryColumnAndTheHeaderIsTheirNames) {
  const std::string help = report::usage();
  std::string header;
  report::append_header(header);
  std::string expected;
  for (const std::string& n : program_names()) {
    EXPECT_NE(help.find("\n  " + n + " "), std::string::npos) << n;
    expected += (expected.empty() ? "" : ",") + n;
  }
  EXPECT_EQ(header, expected + "\r\n");
  // Every line below the opening one fits a terminal of 80 columns.
  std::istringstream lines(help.substr(help.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
