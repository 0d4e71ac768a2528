// The pictures of --png: their names, and that each is the analyser's
// result screen of the record, pixel for pixel.

#include <set>

#include "drawing/result_screen.h"
#include "base/names.h"
#include "platform/pixels/png.h"
#include "report_test_util.h"
#include "tests/support/test_pc.h"

namespace {

using namespace report_test;

const analysis::Series kWorked = series_of_runs({{10, 730}, {45, 780}, {35, 820}, {10, 880}});

TEST(PictureNames, FlattenedRelativePathsWithoutCollisions) {
  struct Case {
    std::vector<std::string> relative;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"group1/Vexa7.dat", "Vexa7.DAT", "a/b/c/vexa1.Dat", "notes.txt", "Vexa.dat"},
       {"group1_Vexa7.png", "Vexa7.png", "a_b_c_vexa1.png", "notes.txt.png", "Vexa.png"}},
      // The same record name from two folder arguments, and another case.
      {{"Vexa7.dat", "Vexa7.dat", "VEXA7.DAT"}, {"Vexa7.png", "Vexa7~2.png", "VEXA7~3.png"}},
      // A number is never one that a record's own name already took.
      {{"Vexa7~2.dat", "Vexa7.dat", "Vexa7.dat"}, {"Vexa7~2.png", "Vexa7.png", "Vexa7~3.png"}},
      // A folder and a name that flatten alike.
      {{"a_b/Vexa1.dat", "a/b_Vexa1.dat"}, {"a_b_Vexa1.png", "a_b_Vexa1~2.png"}},
  };
  for (const Case& c : cases) {
    std::vector<report::Entry> entries;
    for (const std::string& r : c.relative) entries.push_back({"x/" + r, r, ""});
    EXPECT_EQ(report::picture_names(entries), c.names);
  }
  // Standard input.
  EXPECT_EQ(report::picture_names({{"-", "", ""}, {"x/stdin.dat", "stdin.dat", ""}}),
            (std::vector<std::string>{"stdin.png", "stdin~2.png"}));
}

// Records deep in long folders still get pictures: the flattened name is cut
// to what a file system takes, keeps its two ends, and stays unique where
// two long paths differ only in the middle (or only in letter case).
TEST(PictureNames, LongPathsAreShortenedInTheMiddleAndStayUnique) {
  TempFolder dir;
  const std::string a(60, 'a');
  std::string deep;
  for (char c : std::string("lmnop")) deep += std::string(60, c) + "/";
  // Cyrillic folder names: two bytes a letter, so the cuts fall on them.
  std::string cyrillic;
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 31; ++k) cyrillic += "\xD0\x96";
    cyrillic += "/";
  }
  const std::vector<std::string> relative = {deep + "Vexa1.dat", a + "/" + deep + "Vexa1.dat",
                                             a + "/" + deep + "VEXA1.DAT", deep + "x/" + "Vexa1.dat",
                                             cyrillic + "Vexa2.dat"};
  std::vector<report::Entry> entries;
  for (const std::string& r : relative) {
    entries.push_back({(dir / "recs/") + r, r, ""});
    write_series(dir / ("recs/" + r), kWorked);
  }
  const std::vector<std::string> names = report::picture_names(entries);
  std::set<std::string> folded;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(relative[i]);
    EXPECT_LE(names[i].size(), 255u);
    EXPECT_TRUE(folded.insert(base::ascii_lower(names[i])).second) << names[i];
    EXPECT_TRUE(names[i].ends_with(".png")) << names[i];
    // The beginning of the path and the record's own name are kept.
    EXPECT_EQ(names[i].substr(0, 20), relative[i].substr(0, 20));
    EXPECT_NE(base::ascii_lower(names[i]).find("_vexa"), std::string::npos) << names[i];
    EXPECT_EQ(names[i].find('/'), std::string::npos) << names[i];
  }
  // The Cyrillic name is still whole UTF-8: no letter was cut in two.
  const std::string& cut = names[4];
  for (size_t k = 0; k < cut.size(); ++k) {
    const char next = k + 1 < cut.size() ? cut[k + 1] : '\0';
    const char before = k > 0 ? cut[k - 1] : '\0';
    EXPECT_TRUE(cut[k] != '\xD0' || next == '\x96') << k;
    EXPECT_TRUE(cut[k] != '\x96' || before == '\xD0') << k;
  }
  // And the pictures are written.
  std::vector<std::string> args = {"-r", "--png", dir / "pics", dir / "recs"};
  const Report r = run_report(args);
  EXPECT_EQ(r.status, 0) << r.err;
  size_t made = 0;
  for (const auto& f : fs::directory_iterator(dir.path() / "pics")) made += f.path().extension() == ".png";
  EXPECT_EQ(made, relative.size());
}

// The screen that the analyser builds for a series, in-process.
platform::Image analyser_screen(const analysis::Series& series) {
  testing_support::TestPc t;
  t.start_graphics();
  drawing::build_result_screen(t.pc, series, drawing::Title::analyser, drawing::Stems::draw);
  return t.pc.display().frame();
}

void expect_same_picture(const platform::Image& actual, const platform::Image& expected,
                         const std::string& what) {
  EXPECT_EQ(actual.palette, expected.palette) << what;
  ASSERT_EQ(actual.canvas.width(), expected.canvas.width()) << what;
  ASSERT_EQ(actual.canvas.height(), expected.canvas.height()) << what;
  for (int y = 0; y < expected.canvas.height(); ++y) {
    for (int x = 0; x < expected.canvas.width(); ++x) {
      if (actual.canvas.at(x, y) != expected.canvas.at(x, y)) {
        ADD_FAILURE() << what << ": first difference at x " << x << ", y " << y;
        return;
      }
    }
  }
}

TEST(Pictures, EachRecordsPictureIsItsResultScreen) {
  TempFolder dir;
  const analysis::Series other = series_of_runs({{100, 0}});
  write_series(dir / "recs/group1/Vexa7.dat", kWorked);
  write_series(dir / "recs/group2/VEXA3.DAT", other);
  const Report r = run_report({"-r", "--png", dir / "pics", dir / "recs"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> made;
  for (const auto& f : fs::directory_iterator(dir.path() / "pics")) made.push_back(f.path().filename());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"group1_Vexa7.png", "group2_VEXA3.png"}));
  expect_same_picture(platform::read_png(dir / "pics/group1_Vexa7.png"), analyser_screen(kWorked),
                      "group1_Vexa7.png");
  expect_same_picture(platform::read_png(dir / "pics/group2_VEXA3.png"), analyser_screen(other),
                      "group2_VEXA3.png");
}

TEST(Pictures, AFailedPictureIsAnErrorButTheRowKeepsItsValues) {
  TempFolder dir;
  write_series(dir / "recs/Vexa1.dat", kWorked);
  write_series(dir / "recs/Vexa2.dat", kWorked);
  fs::create_directories(dir.path() / "pics/Vexa1.png/in-the-way");
  const Report r = run_report({"--png", dir / "pics", dir / "recs"});
  EXPECT_EQ(r.status, report::kFailureStatus);
  ASSERT_EQ(r.table.size(), 3u);
  const size_t error = column(r.table, "error");
  EXPECT_EQ(r.table[1][column(r.table, "amo")], "45");
  EXPECT_EQ(r.table[1][error].rfind("picture not written: ", 0), 0u) << r.table[1][error];
  EXPECT_NE(r.err.find(dir / "recs/Vexa1.dat"), std::string::npos) << r.err;
  EXPECT_EQ(r.table[2][error], "");
  EXPECT_TRUE(fs::exists(dir.path() / "pics/Vexa2.png"));
}

TEST(Pictures, UnusableFontsOrPictureFolderStopTheReport) {
  TempFolder dir;
  write_series(dir / "recs/Vexa1.dat", kWorked);
  write_bytes(dir / "file", "x");
  std::ostringstream out;
  std::ostringstream err;
  report::Options o;
  o.paths = {dir / "recs"};
  o.png_dir = dir / "pics";
  o.font_dir = dir / "no-fonts";
  EXPECT_EQ(report::tabulate(o, out, err), report::kUsageStatus);
  EXPECT_NE(err.str().find("console-setup-linux"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");

  o.font_dir = platform::kDefaultFontDir;
  o.png_dir = dir / "file/pics";
  err.str("");
  EXPECT_EQ(report::tabulate(o, out, err), report::kFailureStatus);
  EXPECT_NE(err.str().find("picture folder"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
}

// The real analyser, shown the same record, ends on the same screen as the
// report's picture of it.
TEST(Pictures, SameAsTheScreenOfTheRealAnalyser) {
  const std::string beatview = BEAT_BINARY_DIR "/analyser/beatview";
  if (!fs::exists(beatview)) GTEST_SKIP() << "beatview is not built";
  TempFolder dir;
  write_series(dir / "vexa/group1/Vexa7.dat", kWorked);
  const BinaryRun view = testing_support::run_program(
      beatview, {"--display=headless", "--drive-c=" + dir.path().string(), "--screenshot=shot.png"},
      dir.path().string(), "group1\n7\n");
  ASSERT_TRUE(fs::exists(dir.path() / "shot.png")) << view.err;

  const Report r = run_report({"-r", "--png", dir / "pics", dir / "vexa"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_same_picture(platform::read_png(dir / "pics/group1_Vexa7.png"), platform::read_png(dir / "shot.png"),
                      "beatview's screen");
}

}  // namespace
