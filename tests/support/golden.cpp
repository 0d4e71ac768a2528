#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/pixels/png.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kDiffMark = 12;    // light red
constexpr uint8_t kDiffShadow = 8;   // dark grey: a drawn pixel that matches

bool update_requested() {
  const char* v = std::getenv("BEAT_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

void remove_quietly(const fs::path& p) {
  std::error_code ignored;
  fs::remove(p, ignored);
}

// The differing pixels in light red; matching pixels dark grey where the
// reference drew something, black where it shows the background.
platform::Image diff_image(const platform::Canvas& want, const platform::Canvas& got) {
  platform::Image diff;
  diff.canvas = platform::Canvas(got.width(), got.height());
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      const bool same = want.contains(x, y) && want.at(x, y) == got.at(x, y);
      diff.canvas.set(x, y, !same ? kDiffMark : (want.at(x, y) != 0 ? kDiffShadow : 0));
    }
  }
  return diff;
}

}  // namespace

std::string golden_dir() { return BEAT_GOLDEN_DIR; }

void expect_matches_golden(const platform::Image& img, const std::string& name) {
  const fs::path dir = golden_dir();
  const fs::path reference = dir / (name + ".png");
  const fs::path actual = dir / (name + "-actual.png");
  const fs::path diff = dir / (name + "-diff.png");

  if (update_requested()) {
    platform::write_png(reference.string(), img);
    remove_quietly(actual);
    remove_quietly(diff);
    std::cout << "[golden] rewrote " << reference << "\n";
    return;
  }
  if (!fs::exists(reference)) {
    platform::write_png(reference.string(), img);
    ADD_FAILURE() << "No golden image " << reference
                  << " existed; it has been written from this run. Look at it, and commit it "
                     "if it is right.";
    return;
  }

  const platform::Image want = platform::read_png(reference.string());
  const platform::Canvas& w = want.canvas;
  const platform::Canvas& g = img.canvas;
  std::ostringstream problems;
  if (w.width() != g.width() || w.height() != g.height()) {
    problems << "size " << g.width() << "x" << g.height() << " instead of " << w.width() << "x"
             << w.height() << "; ";
  }
  long differing = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < g.height(); ++y) {
    for (int x = 0; x < g.width(); ++x) {
      if (w.contains(x, y) && w.at(x, y) == g.at(x, y)) continue;
      if (differing++ == 0) {
        first_x = x;
        first_y = y;
      }
    }
  }
  if (differing > 0) {
    problems << differing << " pixels differ, the first at x " << first_x << ", y " << first_y
             << " (index " << int(g.at(first_x, first_y)) << " instead of "
             << int(w.at(first_x, first_y)) << "); ";
  }
  // Only the colours of the indices in use matter to what the screen shows.
  bool used[16] = {};
  for (uint8_t p : g.pixels()) {
    if (p < 16) used[p] = true;
  }
  for (int i = 0; i < 16; ++i) {
    if (used[i] && !(want.palette[i] == img.palette[i])) {
      problems << "index " << i << " shows colour " << int(img.palette[i].r) << ","
               << int(img.palette[i].g) << "," << int(img.palette[i].b) << " instead of "
               << int(want.palette[i].r) << "," << int(want.palette[i].g) << ","
               << int(want.palette[i].b) << "; ";
    }
  }

  if (problems.str().empty()) {
    remove_quietly(actual);
    remove_quietly(diff);
    return;
  }
  platform::write_png(actual.string(), img);
  platform::write_png(diff.string(), diff_image(w, g));
  ADD_FAILURE() << "Screen differs from " << reference << ": " << problems.str() << "see "
                << actual << " and " << diff
                << " (BEAT_UPDATE_GOLDEN=1 rewrites the reference).";
}

}  // namespace testing_support
