// The artefact classes and their correction, as artefacts.h describes
// them.
//
// The quartiles and medians over centred windows are read from a count
// of the window's values by "cell": on the half-millisecond grid of a
// record, a value's cell is its number of half milliseconds above the
// smallest, which needs no sort; off the grid, its place in the series
// sorted once. The cells the window holds are a bitset, and each
// quantile's place moves by a step or two along it as the window gains a
// value and loses one, so a step costs a few word operations, where a
// sorted copy of the window cost a search whose branches went either way
// at random and a shift of up to 91 values. The values read are those
// that a sort of each window gives at the same places, so the quantiles
// are exactly those of quantile() over a sorted window.

#include "analysis/artefacts.h"

#include "analysis/artefact_ranks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace analysis {

namespace {

// The quantile q of `count` sorted values, as quantile() below.
double quantile_of(const double* sorted, size_t count, double q) {
  const double at = q * static_cast<double>(count - 1);
  const size_t below = static_cast<size_t>(at);
  if (below + 1 >= count) return sorted[below];
  return sorted[below] + (at - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

// The places 0 .. n-1 of a sorted series, as a bitset with a summary bit
// for each word above it, level on level up to a single word, so that the
// next and the previous member of any place are found in a few word
// operations however long the series. A window of 91 values over a
// record of 100 finds the next member in the same word nearly always,
// which the inline first look serves.
class PlaceSet {
 public:
  void reset(size_t n) {
    levels_ = 0;
    size_t total = 0;
    std::array<size_t, kLevels> sizes{};
    do {
      n = (n + 63) / 64;
      sizes[levels_++] = n;
      total += n;
    } while (n > 1);
    words_.assign(total, 0);
    for (size_t l = 0, at = 0; l < levels_; at += sizes[l++]) level_[l] = words_.data() + at;
  }

  void insert(size_t place) {
    for (size_t l = 0; l < levels_; ++l, place >>= 6) {
      uint64_t& w = level_[l][place >> 6];
      const bool had = w != 0;
      w |= uint64_t{1} << (place & 63);
      if (had) return;
    }
  }

  void erase(size_t place) {
    for (size_t l = 0; l < levels_; ++l, place >>= 6) {
      uint64_t& w = level_[l][place >> 6];
      w &= ~(uint64_t{1} << (place & 63));
      if (w != 0) return;
    }
  }

  // The smallest member above `place`, or -1.
  long next(size_t place) const {
    const uint64_t above = level_[0][place >> 6] & (~uint64_t{1} << (place & 63));
    if (above != 0) return static_cast<long>((place & ~size_t{63}) | lowest(above));
    return next_from(1, place >> 6);
  }

  // The largest member below `place`, or -1.
  long prev(size_t place) const {
    const uint64_t below = level_[0][place >> 6] & ((uint64_t{1} << (place & 63)) - 1);
    if (below != 0) return static_cast<long>((place & ~size_t{63}) | highest(below));
    return prev_from(1, place >> 6);
  }

  // The smallest member, or -1 when there is none.
  long first() const {
    const size_t top = levels_ - 1;
    if (level_[top][0] == 0) return -1;
    return static_cast<long>(down_lowest(top, lowest(level_[top][0])));
  }

 private:
  static constexpr size_t kLevels = 8;  // 64^8 places, more than any series

  static size_t lowest(uint64_t w) { return static_cast<size_t>(std::countr_zero(w)); }
  static size_t highest(uint64_t w) { return static_cast<size_t>(63 - std::countl_zero(w)); }

  // From a set bit of level l down to the place it stands for.
  size_t down_lowest(size_t l, size_t at) const {
    for (; l > 0; --l) at = at << 6 | lowest(level_[l - 1][at]);
    return at;
  }
  size_t down_highest(size_t l, size_t at) const {
    for (; l > 0; --l) at = at << 6 | highest(level_[l - 1][at]);
    return at;
  }

  // The first set bit above bit `at` of level l and up, as a place.
  long next_from(size_t l, size_t at) const {
    for (; l < levels_; ++l, at >>= 6) {
      const uint64_t above = level_[l][at >> 6] & (~uint64_t{1} << (at & 63));
      if (above != 0) return static_cast<long>(down_lowest(l, (at & ~size_t{63}) | lowest(above)));
    }
    return -1;
  }
  long prev_from(size_t l, size_t at) const {
    for (; l < levels_; ++l, at >>= 6) {
      const uint64_t below = level_[l][at >> 6] & ((uint64_t{1} << (at & 63)) - 1);
      if (below != 0) return static_cast<long>(down_highest(l, (at & ~size_t{63}) | highest(below)));
    }
    return -1;
  }

  std::array<uint64_t*, kLevels> level_{};
  size_t levels_ = 0;
  std::vector<uint64_t> words_;
};

// The values of a series as whole numbers in the same order, "cells",
// and the value of each cell. Values on the half-millisecond grid of a
// record and of an RR file are their number of half milliseconds above
// the smallest, which needs no sort; any others are their places in the
// sorted series, equal values in any order, since they read the same.
struct Cells {
  std::vector<uint32_t> of;  // the cell of each value
  size_t span = 0;           // cells 0 .. span-1
  int64_t lowest = 0;        // on the grid: twice the smallest value
  bool on_grid = true;
  std::vector<double> sorted;  // off the grid: the value of each cell
  std::vector<std::pair<double, uint32_t>> pairs;
};

// Where every value lies on the half-millisecond grid within a span of
// kWidestGrid cells: twice the smallest value, and the span.
struct Grid {
  bool on = false;
  int64_t lowest = 0;
  size_t span = 0;
};

Grid grid_of(std::span<const double> v) {
  int64_t lowest = INT64_MAX, highest = INT64_MIN;
  bool on_grid = true;
  // One pass with no early way out, which the compiler keeps free of
  // branches: beyond 2^52 every double is whole, and beyond 2^63 the
  // conversion would be undefined; a negative zero is left to the sort,
  // so that it keeps its sign.
  for (const double x : v) {
    const double twice = 2 * x;
    const bool within = std::fabs(twice) < 0x1p52;
    const int64_t cell = within ? static_cast<int64_t>(twice) : 0;
    on_grid &= within & (static_cast<double>(cell) == twice) & !(cell == 0 && std::signbit(twice));
    lowest = std::min(lowest, cell);
    highest = std::max(highest, cell);
  }
  if (!on_grid || highest - lowest >= kWidestGrid) return {};
  return {true, lowest, static_cast<size_t>(highest - lowest) + 1};
}

void cells_of(std::span<const double> v, Cells& c) {
  const size_t n = v.size();
  c.of.resize(n);
  const Grid grid = grid_of(v);
  c.on_grid = grid.on;
  if (c.on_grid) {
    c.lowest = grid.lowest;
    c.span = grid.span;
    for (size_t i = 0; i < n; ++i)
      c.of[i] = static_cast<uint32_t>(static_cast<int64_t>(2 * v[i]) - grid.lowest);
    return;
  }
  c.span = n;
  c.sorted.resize(n);
  c.pairs.resize(n);
  for (size_t i = 0; i < n; ++i) c.pairs[i] = {v[i], static_cast<uint32_t>(i)};
  std::sort(c.pairs.begin(), c.pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t p = 0; p < n; ++p) {
    c.sorted[p] = c.pairs[p].first;
    c.of[c.pairs[p].second] = static_cast<uint32_t>(p);
  }
}

struct Scratch {
  Cells cells;
  std::vector<uint32_t> count;  // of each cell in the window
  PlaceSet held;                // the cells that the window holds
  std::array<std::vector<long>, 2> below;
  std::array<std::vector<double>, 2> fraction;
};
// The longest series, and the widest span of cells, whose buffers stay on
// the thread for the next call.
constexpr size_t kKeptValues = 4096;

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// The place of each quantile's lower value, and the fraction of the way
// to the next, for each count of values the window may hold (up to
// most - 1), as quantile() computes them.
template <size_t K>
void quantile_places(const std::array<double, K>& qs, size_t most, Scratch& s) {
  static_assert(K <= std::tuple_size_v<decltype(s.below)>);
  for (size_t k = 0; k < K; ++k) {
    s.below[k].resize(most);
    s.fraction[k].resize(most);
    for (size_t m = 1; m < most; ++m) {
      const double at = qs[k] * static_cast<double>(m - 1);
      s.below[k][m] = static_cast<long>(at);
      s.fraction[k][m] = at - static_cast<double>(static_cast<size_t>(at));
    }
  }
}

// A quantile's lower value in the sorted window: its place there, and
// where that place falls, as a cell and the copy of the cell's value;
// place -1 before the window is first read.
struct Cursor {
  long place = -1;
  long cell = -1;
  uint32_t copy = 0;
};

// Moves the cursor to `below`, a step or two at a time as the window
// slides.
[[gnu::always_inline]] inline void move_cursor(Cursor& c, long below, const uint32_t* count,
                                               const PlaceSet& held) {
  if (c.place < 0) c = {0, held.first(), 0};
  for (; c.place < below; ++c.place) {
    if (c.copy + 1 < count[c.cell]) {
      ++c.copy;
    } else {
      c.cell = held.next(static_cast<size_t>(c.cell));
      c.copy = 0;
    }
  }
  for (; c.place > below; --c.place) {
    if (c.copy > 0) {
      --c.copy;
    } else {
      c.cell = held.prev(static_cast<size_t>(c.cell));
      c.copy = count[c.cell] - 1;
    }
  }
}

// Keeps the cursor on a value of the window when one copy of cell x, of
// which `left` stay, leaves it.
[[gnu::always_inline]] inline void drop_under_cursor(Cursor& c, long x, uint32_t left, const uint32_t* count,
                                                     const PlaceSet& held) {
  if (x < c.cell) {
    --c.place;
  } else if (x == c.cell && c.copy >= left) {
    // Its place now holds the first of the next cell, or, with none,
    // the cursor falls back to the value before.
    const long after = held.next(static_cast<size_t>(x));
    if (after >= 0) {
      c.cell = after;
      c.copy = 0;
    } else if (left > 0) {
      c.copy = left - 1;
      --c.place;
    } else {
      c.cell = held.prev(static_cast<size_t>(x));
      c.copy = c.cell >= 0 ? count[c.cell] - 1 : 0;
      --c.place;
    }
  }
}

// For each j, the quantiles `qs` of v over the window of `width` values
// centred on j, cut short at the ends, into out[k][j].
template <size_t K, bool kOnGrid>
void slide(std::span<const double> v, int width, const std::array<double, K>& qs,
           const std::array<double*, K>& out, Scratch& s) {
  const size_t n = v.size();
  const Cells& cells = s.cells;
  // The value of a cell: on the grid, exactly half of twice the value.
  const double* sorted = cells.sorted.data();
  const int64_t lowest = cells.lowest;
  auto value = [&](long cell) {
    if constexpr (kOnGrid) return static_cast<double>(cell + lowest) * 0.5;
    return sorted[cell];
  };
  const size_t half = static_cast<size_t>(width / 2);
  quantile_places(qs, std::min(n, 2 * half + 1) + 1, s);
  const uint32_t* cell_of = cells.of.data();
  s.count.assign(cells.span, 0);
  uint32_t* count = s.count.data();
  PlaceSet& held = s.held;
  held.reset(cells.span);
  std::array<Cursor, K> cursors{};
  size_t total = 0;
  auto add = [&](size_t i) {
    const long x = cell_of[i];
    for (Cursor& c : cursors) c.place += c.place >= 0 && x < c.cell;
    if (count[x]++ == 0) held.insert(static_cast<size_t>(x));
    ++total;
  };
  auto drop = [&](size_t i) {
    const long x = cell_of[i];
    const uint32_t left = --count[x];
    for (Cursor& c : cursors) drop_under_cursor(c, x, left, count, held);
    if (left == 0) held.erase(static_cast<size_t>(x));
    --total;
  };
  for (size_t i = 0; i < std::min(half, n); ++i) add(i);
  for (size_t j = 0; j < n; ++j) {
    if (j + half < n) add(j + half);
    if (j >= half + 1) drop(j - half - 1);
    for (size_t k = 0; k < K; ++k) {
      Cursor& c = cursors[k];
      const long below = s.below[k][total];
      move_cursor(c, below, count, held);
      const double low = value(c.cell);
      if (static_cast<size_t>(below) + 1 >= total) {
        out[k][j] = low;
        continue;
      }
      const double high = c.copy + 1 < count[c.cell] ? low : value(held.next(static_cast<size_t>(c.cell)));
      out[k][j] = low + s.fraction[k][total] * (high - low);
    }
  }
}

template <size_t K>
void centred_quantiles(std::span<const double> v, int width, const std::array<double, K>& qs,
                       const std::array<double*, K>& out, QuantileWay way) {
  if (v.empty()) return;
  if (ranked_quantiles(v, width, qs, out, way)) return;
  Scratch& s = scratch();
  cells_of(v, s.cells);
  if (s.cells.on_grid) {
    slide<K, true>(v, width, qs, out, s);
  } else {
    slide<K, false>(v, width, qs, out, s);
  }
  // A long series, or one of a wide span, leaves no buffers of its size
  // behind on the thread: a report of long recordings over several jobs
  // would otherwise hold a set of them per job until its end.
  if (v.size() > kKeptValues || s.cells.span > kKeptValues) s = Scratch{};
}

// alpha times the quartile deviation of |v| about each place, into th.
void thresholds(std::span<const double> v, double* magnitude, double* q1, double* th, QuantileWay way) {
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) magnitude[i] = std::fabs(v[i]);
  centred_quantiles<2>({magnitude, n}, kArtefactWindow, {0.25, 0.75}, {q1, th}, way);
  for (size_t i = 0; i < n; ++i) {
    th[i] = kArtefactAlpha * std::max((th[i] - q1[i]) / 2, kArtefactLeastDeviationMs);
  }
}

}  // namespace

double quantile(std::span<const double> sorted, double q) {
  return quantile_of(sorted.data(), sorted.size(), q);
}

std::vector<double> centred_quantile(std::span<const double> v, int width, double q, QuantileWay way) {
  std::vector<double> out(v.size());
  centred_quantiles<1>(v, width, {q}, {out.data()}, way);
  return out;
}

namespace {

// The series that the classes are read from, each of n values.
struct Measures {
  const double* drr;
  const double* th1;
  const double* medians;
  const double* mrr;
  const double* th2;
};

// The series of rr into `m`, in buffers of rr's length: drr, medians, mrr
// and the thresholds, and two of scratch.
void measure(std::span<const double> rr, const std::array<double*, 7>& buffers, QuantileWay way) {
  const size_t n = rr.size();
  const auto [drr, th1, medians, mrr, th2, magnitude, q1] = buffers;
  drr[0] = 0;
  for (size_t j = 1; j < n; ++j) drr[j] = rr[j] - rr[j - 1];
  thresholds({drr, n}, magnitude, q1, th1, way);
  centred_quantiles<1>(rr, kArtefactMedian, {0.5}, {medians}, way);
  for (size_t j = 0; j < n; ++j) {
    const double m = rr[j] - medians[j];
    mrr[j] = m < 0 ? 2 * m : m;
  }
  thresholds({mrr, n}, magnitude, q1, th2, way);
}

void classify(std::span<const double> rr, const Measures& m, std::vector<Beat>& beats) {
  const size_t n = rr.size();
  const double* drr = m.drr;
  const double* th1 = m.th1;
  const double* th2 = m.th2;
  // The normalised differences, 0 beyond either end.
  auto d = [&](long j) {
    return j < 0 || j >= static_cast<long>(n) ? 0.0
                                              : drr[static_cast<size_t>(j)] / th1[static_cast<size_t>(j)];
  };
  for (size_t j = 0; j < n; ++j) {
    const long i = static_cast<long>(j);
    const double dj = d(i);
    const double mj = m.mrr[j] / th2[j];
    if (std::fabs(dj) <= 1 && std::fabs(mj) <= 3) continue;
    const double s12 = dj > 0 ? std::max(d(i - 1), d(i + 1)) : std::min(d(i - 1), d(i + 1));
    if ((dj > 1 && s12 < -kArtefactC1 * dj - kArtefactC2) ||
        (dj < -1 && s12 > -kArtefactC1 * dj + kArtefactC2)) {
      beats[j] = Beat::ectopic;
      continue;
    }
    const double s22 = dj >= 0 ? std::min(d(i + 1), d(i + 2)) : std::max(d(i + 1), d(i + 2));
    const bool is_long = dj > 1 && s22 < -1;
    const bool is_short = dj < -1 && s22 > 1;
    if (!is_long && !is_short && std::fabs(mj) <= 3) continue;
    const double med = m.medians[j];
    if (is_short && j + 1 < n && std::fabs(rr[j] + rr[j + 1] - med) < th2[j]) {
      beats[j] = Beat::extra;
      ++j;  // the rest of the same beat
    } else if (is_long && std::fabs(rr[j] / 2 - med) < th2[j]) {
      beats[j] = Beat::missed;
    } else {
      beats[j] = Beat::long_short;
    }
  }
}

}  // namespace

std::vector<Beat> classify_artefacts(std::span<const double> rr, QuantileWay way) {
  const size_t n = rr.size();
  std::vector<Beat> beats(n, Beat::normal);
  if (n == 0) return beats;
  // The seven series in buffers of rr's length, in measure()'s order.
  const auto run = [&](auto& buffers) {
    std::array<double*, 7> b;
    for (size_t i = 0; i < b.size(); ++i) b[i] = buffers[i].data();
    measure(rr, b, way);
    classify(rr, {b[0], b[1], b[2], b[3], b[4]}, beats);
  };
  if (n <= kRankedMost) {
    // A record's series fit on the stack.
    std::array<std::array<double, kRankedMost>, 7> on_stack;
    run(on_stack);
    return beats;
  }
  // The working series, kept from one call to the next on the thread so
  // that a report of many long records allocates none of them again.
  thread_local std::array<std::vector<double>, 7> w;
  for (std::vector<double>& x : w) x.resize(n);
  run(w);
  if (n > kKeptValues) w = {};
  return beats;
}

ArtefactCounts count_artefacts(std::span<const Beat> beats) {
  ArtefactCounts c;
  for (Beat b : beats) {
    c.ectopic += b == Beat::ectopic;
    c.long_short += b == Beat::long_short;
    c.missed += b == Beat::missed;
    c.extra += b == Beat::extra;
  }
  return c;
}

Corrected correct_artefacts(std::span<const double> rr, std::span<const Beat> beats) {
  Corrected c;
  std::vector<bool> replace;
  auto put = [&](double value, size_t from, bool interpolated) {
    c.rr_ms.push_back(value);
    c.source.push_back(static_cast<long>(from));
    replace.push_back(interpolated);
  };
  for (size_t j = 0; j < rr.size(); ++j) {
    switch (beats[j]) {
      case Beat::missed:
        put(rr[j] / 2, j, false);
        put(rr[j] / 2, j, false);
        break;
      case Beat::extra:
        put(j + 1 < rr.size() ? rr[j] + rr[j + 1] : rr[j], j, false);
        ++j;
        break;
      case Beat::ectopic:
      case Beat::long_short: put(rr[j], j, true); break;
      case Beat::normal: put(rr[j], j, false); break;
    }
  }
  const long m = static_cast<long>(c.rr_ms.size());
  for (long k = 0; k < m; ++k) {
    if (!replace[static_cast<size_t>(k)]) continue;
    long left = k - 1, right = k + 1;
    while (left >= 0 && replace[static_cast<size_t>(left)]) --left;
    while (right < m && replace[static_cast<size_t>(right)]) ++right;
    double& value = c.rr_ms[static_cast<size_t>(k)];
    if (left >= 0 && right < m) {
      const double a = c.rr_ms[static_cast<size_t>(left)], b = c.rr_ms[static_cast<size_t>(right)];
      value = a + (b - a) * static_cast<double>(k - left) / static_cast<double>(right - left);
    } else if (left >= 0) {
      value = c.rr_ms[static_cast<size_t>(left)];
    } else if (right < m) {
      value = c.rr_ms[static_cast<size_t>(right)];
    }
  }
  return c;
}

}  // namespace analysis
