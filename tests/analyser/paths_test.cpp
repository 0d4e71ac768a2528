// The mapping of DOS record paths onto a host folder that stands for drive
// C:, on a small tree made for each test: letter case of Latin and Cyrillic
// names, empty components, subfolders in the folder answer, and ".." that
// must never leave the drive's folder.

#include "analyser/paths.h"
#include "base/names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/cp866.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using base::fold_case;
using analyser::host_path;
using platform::cp866;

class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file :
         {"vexa/group1/Vexa7.dat", "vexa/group1/Vexa07.dat", "vexa/a/b/Vexa7.dat", "vexa/Vexa7.dat",
          "DATA/GROUP2/VEXA3.DAT", "VEXA/GROUP3/VEXA3.DAT", "vexa/группа1/Vexa5.dat",
          "vexa/ГРУППА2/vexa1.dat", "vexa/Ёлка/Vexa1.dat", "both/Data/x", "both/data/x",
          "odd/é.dat"}) {
      make(file);
    }
  }

  void make(const std::string& relative) {
    const fs::path file = root_.path() / fs::u8path(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "1 \r\n";
  }
  // The host path of a DOS path written in UTF-8, relative to the root.
  std::string mapped(const std::string& dos_utf8) const {
    const std::string host = host_path(cp866(dos_utf8), root_.path().string());
    const std::string prefix = root_.path().string() + "/";
    if (host.compare(0, prefix.size(), prefix) != 0) return "outside: " + host;
    return host.substr(prefix.size());
  }

  testing_support::TempFolder root_{"beatview-paths"};
};

TEST_F(HostPathTest, FindsEachComponentWhateverItsLetterCase) {
  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      {R"(c:\vexa\group1\Vexa7.dat)", "vexa/group1/Vexa7.dat"},
      {R"(c:\vexa\group1\Vexa07.dat)", "vexa/group1/Vexa07.dat"},
      {R"(c:\vexa\a\b\Vexa7.dat)", "vexa/a/b/Vexa7.dat"},
      {R"(C:\VEXA\GROUP1\VEXA7.DAT)", "vexa/group1/Vexa7.dat"},
      {R"(c:\data\group2\Vexa3.dat)", "DATA/GROUP2/VEXA3.DAT"},
      // Both vexa and VEXA exist: the record is found in the one that holds it.
      {R"(c:\vexa\group3\Vexa3.dat)", "VEXA/GROUP3/VEXA3.DAT"},
      {R"(c:\vexa\ГРУППА1\VEXA5.DAT)", "vexa/группа1/Vexa5.dat"},
      {R"(c:\vexa\группа2\Vexa1.dat)", "vexa/ГРУППА2/vexa1.dat"},
      {R"(c:\vexa\ёЛКА\Vexa1.dat)", "vexa/Ёлка/Vexa1.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dos), c.host) << c.dos;
}

TEST_F(HostPathTest, SkipsEmptyComponentsAndDots) {
  EXPECT_EQ(mapped(R"(c:\vexa\\Vexa7.dat)"), "vexa/Vexa7.dat");
  EXPECT_EQ(mapped(R"(c:\vexa\.\group1\\\Vexa7.dat)"), "vexa/group1/Vexa7.dat");
  EXPECT_EQ(mapped(R"(c:vexa\Vexa7.dat)"), "vexa/Vexa7.dat");
}

TEST_F(HostPathTest, KeepsWhatIsNotFoundAsTyped) {
  // The rest of the path after a missing folder is kept too, so a message
  // can name the file that was looked for.
  EXPECT_EQ(mapped(R"(c:\vexa\Group9\Vexa7.dat)"), "vexa/Group9/Vexa7.dat");
  EXPECT_EQ(mapped(R"(c:\vexa\group1\Vexa8.dat)"), "vexa/group1/Vexa8.dat");
  EXPECT_EQ(mapped(R"(c:\vexa\группа9\Vexa7.dat)"), "vexa/группа9/Vexa7.dat");
  // A host name that CP866 cannot spell is never matched through a '?'.
  EXPECT_EQ(mapped(R"(c:\odd\?.dat)"), "odd/?.dat");
}

TEST_F(HostPathTest, PrefersTheExactNameAmongNamesThatDifferInCase) {
  EXPECT_EQ(mapped(R"(c:\both\data\x)"), "both/data/x");
  EXPECT_EQ(mapped(R"(c:\both\Data\x)"), "both/Data/x");
  // Neither is exact: the first in byte order of the names.
  EXPECT_EQ(mapped(R"(c:\both\DATA\x)"), "both/Data/x");
}

TEST_F(HostPathTest, DotDotNeverLeavesTheDriveFolder) {
  EXPECT_EQ(mapped(R"(c:\vexa\..\..\..\etc\passwd)"), "etc/passwd");
  EXPECT_EQ(mapped(R"(c:\vexa\..\..\vexa\group1\Vexa7.dat)"), "vexa/group1/Vexa7.dat");
  EXPECT_EQ(mapped(R"(c:\vexa\group1\..\a\b\Vexa7.dat)"), "vexa/a/b/Vexa7.dat");
  // Slashes separate components as backslashes do, so they cannot hide a "..".
  EXPECT_EQ(mapped("c:\\vexa\\../../../etc\\Vexa.dat"), "etc/Vexa.dat");
  EXPECT_EQ(mapped("c:\\vexa\\a/b\\Vexa7.dat"), "vexa/a/b/Vexa7.dat");
}

TEST(FoldCase, FoldsLatinAndCyrillicLettersOnly) {
  EXPECT_EQ(fold_case(cp866("VEXA7.DAT")), cp866("vexa7.dat"));
  EXPECT_EQ(fold_case(cp866("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")),
            cp866("абвгдежзийклмнопрстуфхцчшщъыьэюя"));
  EXPECT_EQ(fold_case(cp866("ЁЄЇЎ")), cp866("ёєїў"));
  // Lower case letters, digits, signs and box drawing stay as they are.
  EXPECT_EQ(fold_case(cp866("абв 07-_~ ░│")), cp866("абв 07-_~ ░│"));
}

}  // namespace
