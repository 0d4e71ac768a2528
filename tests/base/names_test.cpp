// Host file names: joining a folder and a name, and listing a folder.

#include "base/names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace {

// Checks join_path against a table of folder and name pairs, then builds a temporary folder on
// disk to see what folder_names returns for a filled, a missing and an empty folder.
TEST(Names, JoinPathPutsOneSlashBetween) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"", "Vexa1.dat", "Vexa1.dat"},        {"recs", "Vexa1.dat", "recs/Vexa1.dat"},
      {"recs/", "Vexa1.dat", "recs/Vexa1.dat"}, {"/", "tmp", "/tmp"},
      {"a/b", "группа", "a/b/группа"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::join_path(c.folder, c.name), c.path) << c.folder;
}

TEST(Names, FolderNamesAreSortedWithoutDotsAndNoneForAMissingFolder) {
  const testing_support::TempFolder dir("names");
  for (const char* name : {"b", "A", "Vexa2.dat"}) std::ofstream(dir / name) << "x";
  // The order is by character code, capitals first: a sort blind to case would put "b" before
  // "Vexa2.dat".
  EXPECT_EQ(base::folder_names(dir.path().string()),
            (std::vector<std::string>{"A", "Vexa2.dat", "b"}));
  // A missing folder gives no list, which callers can tell from the empty list below.
  EXPECT_EQ(base::folder_names(dir / "missing"), std::nullopt);
  std::filesystem::create_directory(dir / "empty");
  EXPECT_EQ(base::folder_names(dir / "empty"), std::vector<std::string>{});
}

}  // namespace
