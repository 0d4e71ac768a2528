#pragma once
// Golden images: a screen is checked against a reference PNG in
// tests/golden/, palette index by palette index, together with the colours
// the palette gives them (so a wrong background colour shows too).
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

#include "platform/pixels/canvas.h"

namespace testing_support {

void expect_matches_golden(const platform::Image& img, const std::string& name);

// The folder of the references (tests/golden in the source tree).
std::string golden_dir();

}  // namespace testing_support
