// The walk from PATH arguments to record files: which names are records,
// how deep the walk goes, and the order of the table.

#include <unistd.h>

#include "report_test_util.h"

namespace {

using namespace report_test;

TEST(RecordName, StemAndExtensionInAnyCaseWithAnyTextBetween) {
  struct Name {
    const char* name;
    bool record;
  };
  const Name names[] = {
      {"Vexa7.dat", true},      {"VEXA7.DAT", true},   {"vexa2.dat", true},  {"vExA12.DaT", true},
      {"Vexa07.dat", true},     {"Vexa.dat", true},    {"Vexa-5.dat", true}, {"Vexa abc.dat", true},
      {"Vexa7.dat.bak", false}, {"Vexa.txt", false},   {"notes.txt", false}, {"Vexa7.da", false},
      {"Vexa7dat", false},      {"xVexa7.dat", false}, {"Vex7.dat", false},  {".dat", false},
      {"Vexa", false},          {"Vexa.da", false},
  };
  for (const Name& n : names) EXPECT_EQ(report::is_record_name(n.name), n.record) << n.name;
}

// One tree for the walk: records in several letter cases and numbers, and
// files and folders around them that are not records.
class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    const analysis::Series s = series_of_runs({{100, 800}});
    for (const char* name : {"Vexa10.dat", "Vexa2.dat", "VEXA1.DAT", "vexa3.dat", "Vexa07.dat", "Vexa7.dat",
                             "Vexa.dat", "Vexaabc.dat", "sub/Vexa3.dat", "sub/deeper/Vexa4.dat",
                             "Vexa5.dat/Vexa8.dat", "group10/Vexa1.dat", "group2/Vexa1.dat"}) {
      write_series(top(name), s);
    }
    for (const char* name : {"notes.txt", "Vexa1.dat.bak", "Vexa.txt", "sub/readme"}) {
      write_bytes(top(name), "800 \r\n");
    }
    // A link to a record is a record; a link to a folder (here one that
    // would loop) is not walked into; a FIFO with a record name is an
    // error entry, as it is when given directly.
    fs::create_symlink("Vexa2.dat", dir.path() / "top/Vexa6.dat");
    fs::create_directory_symlink("..", dir.path() / "top/sub/loop");
    ASSERT_EQ(mkfifo(top("Vexa9.dat").c_str(), 0644), 0);
  }
  std::string top(const std::string& name = "") const {
    return name.empty() ? dir / "top" : dir / ("top/" + name);
  }
  std::vector<std::string> walked(const std::vector<std::string>& args, bool recursive) const {
    std::vector<std::string> paths;
    for (const report::Entry& e : report::collect(args, recursive)) {
      if (e.path == top("Vexa9.dat")) {
        EXPECT_EQ(e.error, "not a record file or folder");
        continue;
      }
      EXPECT_EQ(e.error, "") << e.path;
      paths.push_back(e.path);
    }
    return paths;
  }

  TempFolder dir;
};

TEST_F(Walk, FolderGivesItsRecordsInNumberOrder) {
  const std::vector<std::string> expected = {top("VEXA1.DAT"),  top("Vexa2.dat"),  top("vexa3.dat"),
                                             top("Vexa6.dat"),  top("Vexa07.dat"), top("Vexa7.dat"),
                                             top("Vexa10.dat"), top("Vexa.dat"),   top("Vexaabc.dat")};
  EXPECT_EQ(walked({top()}, false), expected);
}

TEST_F(Walk, RecursiveGoesIntoEveryFolderBelowButNotThroughLinks) {
  const std::vector<std::string> expected = {
      top("VEXA1.DAT"),     top("Vexa2.dat"),           top("vexa3.dat"),         top("Vexa6.dat"),
      top("Vexa07.dat"),    top("Vexa7.dat"),           top("Vexa10.dat"),        top("Vexa.dat"),
      top("Vexaabc.dat"),   top("Vexa5.dat/Vexa8.dat"), top("group10/Vexa1.dat"), top("group2/Vexa1.dat"),
      top("sub/Vexa3.dat"), top("sub/deeper/Vexa4.dat")};
  EXPECT_EQ(walked({top()}, true), expected);
}

TEST_F(Walk, OrderDoesNotDependOnTheArgumentsAndAFileReachedTwiceIsOneRow) {
  const std::vector<std::string> expected = {top("Vexa2.dat"), top("sub/Vexa3.dat"),
                                             top("sub/deeper/Vexa4.dat")};
  EXPECT_EQ(walked({top("sub/deeper/Vexa4.dat"), top("sub"), top("Vexa2.dat"), top("sub/Vexa3.dat")}, false),
            expected);
  EXPECT_EQ(walked({top("sub"), top("Vexa2.dat"), top("sub/")}, true), expected);
}

TEST_F(Walk, AFileGivenDirectlyIsReadWhateverItsName) {
  EXPECT_EQ(walked({top("notes.txt"), top("Vexa1.dat.bak")}, false),
            std::vector<std::string>({top("Vexa1.dat.bak"), top("notes.txt")}));
}

TEST_F(Walk, RelativePathsAsGivenAndTheCurrentFolderLeftOut) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const auto from_parent = report::collect({"top/sub"}, true);
  fs::current_path(top("sub"));
  const auto from_inside = report::collect({"."}, true);
  fs::current_path(before);
  ASSERT_EQ(from_parent.size(), 2u);
  EXPECT_EQ(from_parent[0].path, "top/sub/Vexa3.dat");
  EXPECT_EQ(from_parent[1].path, "top/sub/deeper/Vexa4.dat");
  EXPECT_EQ(from_parent[1].relative, "deeper/Vexa4.dat");
  ASSERT_EQ(from_inside.size(), 2u);
  EXPECT_EQ(from_inside[0].path, "Vexa3.dat");
  EXPECT_EQ(from_inside[1].path, "deeper/Vexa4.dat");
}

TEST(Order, FolderThenNumberThenName) {
  // Each list is in table order already.
  const std::vector<std::vector<std::string>> orders = {
      {"g/Vexa2.dat", "g/Vexa10.dat"},
      {"g/Vexa9.dat", "g/Vexa00010.dat", "g/Vexa10.dat"},
      {"g/Vexa99999999999999999999.dat", "g/Vexa100000000000000000000.dat"},
      {"g/VEXA3.DAT", "g/Vexa3.dat", "g/vexa3.dat"},
      {"g/Vexa500.dat", "g/Vexa-1.dat", "g/Vexa.dat", "g/Vexa1a.dat", "g/notes.txt"},
      {"Vexa9.dat", "a/Vexa1.dat", "a/b/Vexa1.dat", "a-b/Vexa1.dat", "ab/Vexa1.dat"},
  };
  for (const auto& order : orders) {
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      const report::Entry x{order[i], "", ""};
      const report::Entry y{order[i + 1], "", ""};
      EXPECT_TRUE(report::entry_less(x, y)) << order[i] << " < " << order[i + 1];
      EXPECT_FALSE(report::entry_less(y, x)) << order[i + 1] << " < " << order[i];
    }
  }
}

}  // namespace
