#pragma once
// The worked cases of the indices: a series, every index it gives, and the
// lines of the index panel that show them. The numbers are checked in the
// tests of the analysis, the panel's lines in the tests of the drawing.

#include <vector>

#include "analysis/indices.h"
#include "analysis/series.h"
#include "tests/support/series_fixtures.h"

namespace testing_support {

struct IndexCase {
  const char* what;
  std::vector<Run> runs;
  double amo;
  int k;
  double mo;
  int a, b, aa, bb;
  double dx, ivr, papr, vpr, in, sm, crp;
  std::vector<const char*> panel;  // rows 3..9 and 11, UTF-8
};

// The panel's row 11 when there is no heart rate.
constexpr const char* kNoRate = "ЧСС  ---- уд/мин\n";

const std::vector<IndexCase>& index_cases();

// The indices of a series, as the programs compute them.
analysis::Indices indices_of(const analysis::Series& s);

}  // namespace testing_support
