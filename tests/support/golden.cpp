/*
 * Checks a drawn picture against a stored PNG by size, by palette index per pixel and by the
 * colours of the indices in use, and gathers what differs into one failure text. expect_golden
 * only derives the name from the running test; expect_golden_of then rewrites the reference,
 * writes a first one, or compares. The comparison and the difference picture apply the same test
 * to a pixel, so the marks agree with the count.
 */
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/pixels/png.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kDiffMark = 12;   // light red
constexpr uint8_t kDiffShadow = 8;  // dark grey: a drawn pixel that matches

bool update_requested() {
  // getenv gives null for an unset variable, so that is checked before the string is built. Only
  // the exact value "1" counts.
  const char* v = std::getenv("BEAT_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

void remove_quietly(const fs::path& p) {
  // With an error code, remove does not throw, and a file that isn't there is no error.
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

// Only the pixels of `got` are visited. Where `want` is larger, its extra rows and columns add
// nothing to the count: a 4x2 `want` whose first row equals a 4x1 `got` gives 0.
PixelDiff differing_pixels(const platform::Canvas& want, const platform::Canvas& got, int top, int bottom) {
  PixelDiff d;
  if (bottom < 0) bottom = got.height();
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < got.width(); ++x) {
      if (want.contains(x, y) && want.at(x, y) == got.at(x, y)) continue;
      // The count is tested before it is raised, so the position is set once, at the topmost
      // differing row and its leftmost differing pixel.
      if (d.count++ == 0) {
        d.first_x = x;
        d.first_y = y;
      }
    }
  }
  return d;
}

void expect_golden(const platform::Image& img, std::string_view shows) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) {
    ADD_FAILURE() << "expect_golden outside a test";
    return;
  }
  expect_golden_of(std::string(test->test_suite_name()) + "." + test->name(), img, shows);
}

void expect_golden_of(std::string_view test, const platform::Image& img, std::string_view shows) {
  const std::string name(test);
  const fs::path dir = golden_dir();
  const fs::path reference = dir / (name + ".png");
  const fs::path actual = dir / (name + "-actual.png");
  const fs::path diff = dir / (name + "-diff.png");

  if (update_requested()) {
    // A failed ASSERT returns from this function, so the earlier pictures are removed only after
    // the reference has been written.
    ASSERT_TRUE(platform::write_png(reference.string(), img).ok());
    remove_quietly(actual);
    remove_quietly(diff);
    std::cout << "[golden] rewrote " << reference << "\n";
    return;
  }
  if (!fs::exists(reference)) {
    ASSERT_TRUE(platform::write_png(reference.string(), img).ok());
    ADD_FAILURE() << "The picture must show " << shows << ". No golden image " << reference
                  << " existed; it has been written from this run. Look at it, and commit it "
                     "if it is right.";
    return;
  }

  const platform::Image want = platform::read_png(reference.string());
  const platform::Canvas& w = want.canvas;
  const platform::Canvas& g = img.canvas;
  std::ostringstream problems;
  if (w.width() != g.width() || w.height() != g.height()) {
    problems << "size " << g.width() << "x" << g.height() << " instead of " << w.width() << "x" << w.height()
             << "; ";
  }
  const PixelDiff d = differing_pixels(w, g);
  if (d.count > 0) {
    // The position is valid only because the count is above 0; otherwise it would be -1, -1. An
    // index of -1 in the message means that the reference has no such pixel.
    problems << d.count << " pixels differ, the first at x " << d.first_x << ", y " << d.first_y << " (index "
             << int(g.at(d.first_x, d.first_y)) << " instead of "
             << (w.contains(d.first_x, d.first_y) ? int(w.at(d.first_x, d.first_y)) : -1) << "); ";
  }
  // Only the colours of the indices in use matter to what the screen shows.
  bool used[16] = {};
  // The bound keeps an index of 16 or more from writing past the array.
  for (uint8_t p : g.pixels()) {
    if (p < 16) used[p] = true;
  }
  for (int i = 0; i < 16; ++i) {
    if (used[i] && !(want.palette[i] == img.palette[i])) {
      problems << "index " << i << " shows colour " << int(img.palette[i].r) << "," << int(img.palette[i].g)
               << "," << int(img.palette[i].b) << " instead of " << int(want.palette[i].r) << ","
               << int(want.palette[i].g) << "," << int(want.palette[i].b) << "; ";
    }
  }

  if (problems.str().empty()) {
    remove_quietly(actual);
    remove_quietly(diff);
    return;
  }
  // EXPECT rather than ASSERT: if a picture can't be written, the difference itself is still
  // reported below.
  EXPECT_TRUE(platform::write_png(actual.string(), img).ok());
  EXPECT_TRUE(platform::write_png(diff.string(), diff_image(w, g)).ok());
  ADD_FAILURE() << "The picture must show " << shows << ". It differs from " << reference << ": "
                << problems.str() << "see " << actual << " and " << diff
                << " (BEAT_UPDATE_GOLDEN=1 rewrites the reference).";
}

}  // namespace testing_support
