#pragma once
// Golden images: a screen is checked against a reference PNG in
// tests/golden/, palette index by palette index, together with the colours
// the palette gives them (so a wrong background colour shows too). The
// reference is named after the test that checks it: Suite.Test.png.
//
// - A missing reference is written from the screen, and the test fails:
//   look at the new picture, then commit it.
// - On a mismatch <name>-actual.png (the screen) and <name>-diff.png (the
//   differing pixels in light red over a dimmed reference) are written
//   beside the reference, and the failure names the first differing x, y
//   and how many pixels differ.
// - With BEAT_UPDATE_GOLDEN=1 in the environment every reference checked is
//   rewritten from the screen, and the test passes.

#include <string>
#include <string_view>

#include "platform/pixels/canvas.h"

namespace testing_support {

// Checks `img` against the golden image of the running test. `shows` says
// in one line what the picture must show; it heads the failure message, so
// that whoever looks at the pictures knows what to look for.
void expect_golden(const platform::Image& img, std::string_view shows);
// The same against the golden image of another test ("Suite.Test"), for a
// test that must show exactly the picture that one shows.
void expect_golden_of(std::string_view test, const platform::Image& img, std::string_view shows);

// The folder of the references (tests/golden in the source tree).
std::string golden_dir();

// Where two canvases differ, over the rows [top, bottom) of `got`; a pixel
// outside `want` counts as differing.
struct PixelDiff {
  long count = 0;
  int first_x = -1;
  int first_y = -1;
};
PixelDiff differing_pixels(const platform::Canvas& want, const platform::Canvas& got, int top = 0,
                           int bottom = -1);

}  // namespace testing_support
