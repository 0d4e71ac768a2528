// The artefact classes and their correction, as artefacts.h describes
// them.
//
// The quartiles and medians over centred windows are read from ranks: the
// series is sorted once, each value is known by its place in that order,
// and the window is the set of places of the values it holds, a bitset. A
// window that slides gains one place and loses one, and the place of each
// quantile moves by a step or two along the set, so a step costs a few
// word operations, where a sorted copy of the window costs a search and a
// shift of up to 91 values. The values read are the same values that a
// sort of each window gives at the same places, so the quantiles are
// exactly those of quantile() over a sorted window.

#include "analysis/artefacts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace analysis {

namespace {

// The quantile q of `count` sorted values, as quantile() below; `at` is
// the value at place `below`, `next` the one after it.
double interpolate(double q, size_t count, double low, double high_of_next) {
  const double at = q * static_cast<double>(count - 1);
  const size_t below = static_cast<size_t>(at);
  if (below + 1 >= count) return low;
  return low + (at - static_cast<double>(below)) * (high_of_next - low);
}

double quantile_of(const double* sorted, size_t count, double q) {
  const size_t below = static_cast<size_t>(q * static_cast<double>(count - 1));
  return interpolate(q, count, sorted[below], below + 1 < count ? sorted[below + 1] : sorted[below]);
}

// The places 0 .. n-1 of a sorted series, as a bitset with a summary bit
// for each word above it, level on level up to a single word, so that the
// next and the previous member of any place are found in a few word
// operations however long the series.
class PlaceSet {
 public:
  void reset(size_t n) {
    levels_.clear();
    size_t words = 0;
    do {
      words = (n + 63) / 64;
      levels_.push_back(words);
      n = words;
    } while (words > 1);
    start_.assign(levels_.size(), 0);
    size_t total = 0;
    for (size_t l = 0; l < levels_.size(); ++l) {
      start_[l] = total;
      total += levels_[l];
    }
    words_.assign(total, 0);
  }

  void insert(size_t place) {
    for (size_t l = 0; l < levels_.size(); ++l, place >>= 6) {
      uint64_t& w = word(l, place >> 6);
      const bool had = w != 0;
      w |= uint64_t{1} << (place & 63);
      if (had) return;
    }
  }

  void erase(size_t place) {
    for (size_t l = 0; l < levels_.size(); ++l, place >>= 6) {
      uint64_t& w = word(l, place >> 6);
      w &= ~(uint64_t{1} << (place & 63));
      if (w != 0) return;
    }
  }

  // The smallest member above `place`, or -1.
  long next(size_t place) const {
    size_t l = 0;
    for (;; ++l, place >>= 6) {
      if (l == levels_.size()) return -1;
      const unsigned bit = place & 63;
      const uint64_t above = bit == 63 ? 0 : word(l, place >> 6) & (~uint64_t{0} << (bit + 1));
      if (above != 0) {
        place = (place & ~size_t{63}) | static_cast<size_t>(std::countr_zero(above));
        break;
      }
    }
    for (; l > 0; --l) place = place << 6 | static_cast<size_t>(std::countr_zero(word(l - 1, place)));
    return static_cast<long>(place);
  }

  // The largest member below `place`, or -1.
  long prev(size_t place) const {
    size_t l = 0;
    for (;; ++l, place >>= 6) {
      if (l == levels_.size()) return -1;
      const unsigned bit = place & 63;
      const uint64_t below = word(l, place >> 6) & ((uint64_t{1} << bit) - 1);
      if (below != 0) {
        place = (place & ~size_t{63}) | static_cast<size_t>(63 - std::countl_zero(below));
        break;
      }
    }
    for (; l > 0; --l) place = place << 6 | static_cast<size_t>(63 - std::countl_zero(word(l - 1, place)));
    return static_cast<long>(place);
  }

  // The smallest member, or -1 when there is none.
  long first() const {
    size_t l = levels_.size() - 1;
    if (word(l, 0) == 0) return -1;
    size_t place = static_cast<size_t>(std::countr_zero(word(l, 0)));
    for (; l > 0; --l) place = place << 6 | static_cast<size_t>(std::countr_zero(word(l - 1, place)));
    return static_cast<long>(place);
  }

 private:
  uint64_t& word(size_t level, size_t i) { return words_[start_[level] + i]; }
  uint64_t word(size_t level, size_t i) const { return words_[start_[level] + i]; }

  std::vector<size_t> levels_, start_;
  std::vector<uint64_t> words_;
};

// The series sorted, and the place of each value in that order; equal
// values take distinct places, in any order, since they read the same.
struct Ranked {
  std::vector<double> sorted;
  std::vector<uint32_t> place;
  std::vector<uint32_t> counts;
  std::vector<std::pair<double, uint32_t>> pairs;
};

// Values on the half-millisecond grid of a record and of an RR file, over
// a span not much wider than the series is long, are sorted by counting;
// any others by a comparison sort.
void rank(std::span<const double> v, Ranked& r) {
  const size_t n = v.size();
  r.sorted.resize(n);
  r.place.resize(n);
  int64_t lowest = 0, highest = 0;
  bool on_grid = true;
  for (size_t i = 0; i < n; ++i) {
    const double twice = 2 * v[i];
    if (!(std::fabs(twice) < 0x1p52)) {
      on_grid = false;
      break;
    }
    const int64_t cell = static_cast<int64_t>(twice);
    if (static_cast<double>(cell) != twice) {
      on_grid = false;
      break;
    }
    if (i == 0 || cell < lowest) lowest = cell;
    if (i == 0 || cell > highest) highest = cell;
  }
  const size_t span = static_cast<size_t>(highest - lowest) + 1;
  if (on_grid && span <= 16 * n + 4096) {
    r.counts.assign(span + 1, 0);
    for (size_t i = 0; i < n; ++i)
      ++r.counts[static_cast<size_t>(static_cast<int64_t>(2 * v[i]) - lowest) + 1];
    for (size_t c = 1; c <= span; ++c) r.counts[c] += r.counts[c - 1];
    for (size_t i = 0; i < n; ++i) {
      const uint32_t p = r.counts[static_cast<size_t>(static_cast<int64_t>(2 * v[i]) - lowest)]++;
      r.place[i] = p;
      r.sorted[p] = v[i];
    }
    return;
  }
  r.pairs.resize(n);
  for (size_t i = 0; i < n; ++i) r.pairs[i] = {v[i], static_cast<uint32_t>(i)};
  std::sort(r.pairs.begin(), r.pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t p = 0; p < n; ++p) {
    r.sorted[p] = r.pairs[p].first;
    r.place[r.pairs[p].second] = static_cast<uint32_t>(p);
  }
}

struct Scratch {
  Ranked ranked;
  PlaceSet window;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// For each j, the quantiles `qs` of v over the window of `width` values
// centred on j, cut short at the ends, into out[k][j].
template <size_t K>
void centred_quantiles(std::span<const double> v, int width, const std::array<double, K>& qs,
                       const std::array<double*, K>& out) {
  const size_t n = v.size();
  if (n == 0) return;
  Scratch& s = scratch();
  rank(v, s.ranked);
  const std::vector<double>& sorted = s.ranked.sorted;
  const std::vector<uint32_t>& place = s.ranked.place;
  PlaceSet& window = s.window;
  window.reset(n);
  // Each quantile's lower value: its place in the sorted series, and its
  // place within the window; -1 before the window has a value.
  struct Cursor {
    long at = -1;
    long below = -1;
  };
  std::array<Cursor, K> cursors{};
  size_t count = 0;
  auto add = [&](size_t i) {
    const long p = place[i];
    for (Cursor& c : cursors) c.below += c.at >= 0 && p < c.at;
    window.insert(static_cast<size_t>(p));
    ++count;
  };
  auto drop = [&](size_t i) {
    const long p = place[i];
    for (Cursor& c : cursors) {
      if (p < c.at) {
        --c.below;
      } else if (p == c.at) {
        // The value after it moves into its place, or, with none after
        // it, the cursor falls back to the one before.
        const long after = window.next(static_cast<size_t>(p));
        if (after >= 0) {
          c.at = after;
        } else {
          c.at = window.prev(static_cast<size_t>(p));
          --c.below;
        }
      }
    }
    window.erase(static_cast<size_t>(p));
    --count;
  };
  const size_t half = static_cast<size_t>(width / 2);
  for (size_t i = 0; i < std::min(half, n); ++i) add(i);
  for (size_t j = 0; j < n; ++j) {
    if (j + half < n) add(j + half);
    if (j >= half + 1) drop(j - half - 1);
    for (size_t k = 0; k < K; ++k) {
      Cursor& c = cursors[k];
      const long below = static_cast<long>(qs[k] * static_cast<double>(count - 1));
      if (c.at < 0) c = {window.first(), 0};
      for (; c.below < below; ++c.below) c.at = window.next(static_cast<size_t>(c.at));
      for (; c.below > below; --c.below) c.at = window.prev(static_cast<size_t>(c.at));
      const double low = sorted[static_cast<size_t>(c.at)];
      const double high = static_cast<size_t>(below) + 1 < count
                              ? sorted[static_cast<size_t>(window.next(static_cast<size_t>(c.at)))]
                              : low;
      out[k][j] = interpolate(qs[k], count, low, high);
    }
  }
}

// alpha times the quartile deviation of |v| about each place, into th.
void thresholds(std::span<const double> v, std::vector<double>& magnitude, std::vector<double>& q1,
                std::vector<double>& th) {
  const size_t n = v.size();
  magnitude.resize(n);
  q1.resize(n);
  th.resize(n);
  for (size_t i = 0; i < n; ++i) magnitude[i] = std::fabs(v[i]);
  centred_quantiles<2>(magnitude, kArtefactWindow, {0.25, 0.75}, {q1.data(), th.data()});
  for (size_t i = 0; i < n; ++i) {
    th[i] = kArtefactAlpha * std::max((th[i] - q1[i]) / 2, kArtefactLeastDeviationMs);
  }
}

}  // namespace

double quantile(std::span<const double> sorted, double q) {
  return quantile_of(sorted.data(), sorted.size(), q);
}

std::vector<double> centred_quantile(std::span<const double> v, int width, double q) {
  std::vector<double> out(v.size());
  centred_quantiles<1>(v, width, {q}, {out.data()});
  return out;
}

std::vector<Beat> classify_artefacts(std::span<const double> rr) {
  const size_t n = rr.size();
  std::vector<Beat> beats(n, Beat::normal);
  if (n == 0) return beats;
  // The working series, kept from one call to the next on the thread so
  // that a report of many short records allocates none of them again.
  struct Work {
    std::vector<double> drr, th1, medians, mrr, th2, magnitude, q1;
  };
  thread_local Work w;
  w.drr.assign(n, 0);
  for (size_t j = 1; j < n; ++j) w.drr[j] = rr[j] - rr[j - 1];
  thresholds(w.drr, w.magnitude, w.q1, w.th1);
  w.medians.resize(n);
  centred_quantiles<1>(rr, kArtefactMedian, {0.5}, {w.medians.data()});
  w.mrr.resize(n);
  for (size_t j = 0; j < n; ++j) {
    const double m = rr[j] - w.medians[j];
    w.mrr[j] = m < 0 ? 2 * m : m;
  }
  thresholds(w.mrr, w.magnitude, w.q1, w.th2);
  const std::vector<double>& drr = w.drr;
  const std::vector<double>& th1 = w.th1;
  const std::vector<double>& th2 = w.th2;
  const std::vector<double>& mrr = w.mrr;
  const std::vector<double>& medians = w.medians;
  // The normalised differences, 0 beyond either end.
  auto d = [&](long j) {
    return j < 0 || j >= static_cast<long>(n) ? 0.0
                                              : drr[static_cast<size_t>(j)] / th1[static_cast<size_t>(j)];
  };
  for (size_t j = 0; j < n; ++j) {
    const long i = static_cast<long>(j);
    const double dj = d(i);
    const double mj = mrr[j] / th2[j];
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
    const double med = medians[j];
    if (is_short && j + 1 < n && std::fabs(rr[j] + rr[j + 1] - med) < th2[j]) {
      beats[j] = Beat::extra;
      ++j;  // the rest of the same beat
    } else if (is_long && std::fabs(rr[j] / 2 - med) < th2[j]) {
      beats[j] = Beat::missed;
    } else {
      beats[j] = Beat::long_short;
    }
  }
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
