// The quantiles over centred windows of a short series from a mask of its
// ranks, as artefact_ranks.h describes them.

#include "analysis/artefact_ranks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace analysis {

namespace {

// A short series, as a record's, is read another way: each value gets a
// rank of its own (equal values by their order in the series), so that a
// window is a mask of the ranks it holds, a few words, and the value at a
// place of the sorted window is that of the mask's member of that order.
// Finding it takes a popcount of each word and a select within one, with
// no branch that depends on the values, where the cursors above step by
// branches that go either way at random.
constexpr size_t kRankedWords = kRankedMost / 64;

struct Ranked {
  std::array<uint8_t, kRankedMost> rank;  // of each value
  std::array<double, kRankedMost> value;  // of each rank
};

// The place of the k-th set bit of w (from 0), for k below its count,
// in portable broadword steps: the counts of bits by byte, summed up to
// each byte, give the byte it lies in, and a table the bit within it.
struct PortableSelect {
  static constexpr std::array<uint8_t, 256 * 8> kInByte = [] {
    std::array<uint8_t, 256 * 8> t{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned k = 0, seen = 0; k < 8; ++k) {
        if ((byte >> k & 1) != 0) t[seen++ << 8 | byte] = static_cast<uint8_t>(k);
      }
    }
    return t;
  }();

  static unsigned select(uint64_t w, unsigned k) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    uint64_t s = w - ((w >> 1) & 0x5555555555555555);
    s = (s & 0x3333333333333333) + ((s >> 2) & 0x3333333333333333);
    s = (s + (s >> 4)) & 0x0F0F0F0F0F0F0F0F;
    const uint64_t sums = s * kOnes;  // byte b: the bits in bytes 0 .. b
    // A high bit for each byte whose sum is at most k: the bytes before
    // the one that holds the bit.
    const uint64_t before = ((k * kOnes | kHighs) - sums) & kHighs;
    const unsigned shift = static_cast<unsigned>(((before >> 7) * kOnes) >> 56) * 8;
    const unsigned within = k - static_cast<unsigned>(((sums << 8) >> shift) & 0xFF);
    return shift + kInByte[within << 8 | ((w >> shift) & 0xFF)];
  }
};

#if defined(__x86_64__)
// The same by BMI2's bit deposit: the k-th set bit of w is the only one
// that the deposit of bit k into w's places leaves. It is written as an
// instruction so that it needs no target option where it is inlined; the
// function that runs it checks that the processor has it.
struct Bmi2Select {
  static unsigned select(uint64_t w, unsigned k) {
    uint64_t bit;
    asm("pdep %2, %1, %0" : "=r"(bit) : "r"(uint64_t{1} << k), "r"(w));
    return static_cast<unsigned>(std::countr_zero(bit));
  }
};
#endif

// The bits of x as a whole number (std::bit_cast, which the page's
// library lacks).
int64_t bits_of(double x) {
  int64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The values of v as whole numbers of quarter milliseconds, above the
// smallest and divided by the largest power of 2 common to all, into
// `cell`, and their span; 0 when a value is off that grid or the span is
// wider than kWidestGrid. Unlike cells_of's, the test needs no
// conversion to a whole number that SSE2 lacks, so that the compiler
// can run it on several values an instruction: below 2^51, adding
// 1.5 * 2^52 rounds a value to a whole number, and leaves that number in
// the low bits of the sum.
size_t quarter_cells(std::span<const double> v, uint32_t* cell) {
  constexpr double kRound = 0x1.8p52;
  const size_t n = v.size();
  bool on = true;
  double lowest = INFINITY, highest = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const double x = 4 * v[i];
    on &= (std::fabs(x) < 0x1p50) & ((x + kRound) - kRound == x);
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  if (!on || !(highest - lowest < static_cast<double>(kWidestGrid))) return 0;
  const int64_t base = bits_of(lowest + kRound);
  uint32_t any = 0;
  for (size_t i = 0; i < n; ++i) {
    cell[i] = static_cast<uint32_t>(bits_of(4 * v[i] + kRound) - base);
    any |= cell[i];
  }
  const int shift = any == 0 ? 0 : std::countr_zero(any);
  for (size_t i = 0; i < n; ++i) cell[i] >>= shift;
  return (static_cast<size_t>(any) >> shift) + 1;
}

// The widest span of cells that rank_narrow ranks.
constexpr size_t kNarrowSpan = 2048;

// The ranks of fewer than 256 cells of a narrow span, equal cells by
// their order: a cell's rank is the count of cells below it, and of its
// equals before it. The counts of the cells are bytes, whose sums up to
// each byte of a word one multiplication gives, so that the sums below
// each cell take a step per eight cells, and no step waits on the one
// before it but for equal cells.
void rank_narrow(const uint32_t* cell, size_t n, size_t span, uint8_t* rank) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  std::array<uint8_t, kNarrowSpan> copies;
  std::array<uint64_t, kNarrowSpan / 8> up_to;   // byte b: the cells 0 .. b of the word
  std::array<uint16_t, kNarrowSpan / 8> before;  // the cells in the words before
  std::array<uint8_t, kRankedMost> equals_before;
  const size_t words = (span + 7) / 8;
  std::fill_n(copies.begin(), words * 8, 0);
  for (size_t i = 0; i < n; ++i) equals_before[i] = copies[cell[i]]++;
  for (size_t w = 0, sum = 0; w < words; ++w) {
    uint64_t counts;
    std::memcpy(&counts, copies.data() + 8 * w, 8);
    if constexpr (std::endian::native == std::endian::big) counts = __builtin_bswap64(counts);
    up_to[w] = counts * kOnes;
    before[w] = static_cast<uint16_t>(sum);
    sum += up_to[w] >> 56;
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t w = cell[i] >> 3;
    const unsigned below = static_cast<unsigned>((up_to[w] << 8) >> (8 * (cell[i] & 7)) & 0xFF);
    rank[i] = static_cast<uint8_t>(before[w] + below + equals_before[i]);
  }
}

// The places of v's values in ascending order, equal values by their
// order in v: a radix sort of their cells (of the given span, 0 off the
// grid) by digits of at most 8 bits, as few of them as the span needs, or
// off the grid a sort.
void order_values(std::span<const double> v, size_t span, const uint32_t* cell, uint8_t* order) {
  const size_t n = v.size();
  if (span == 0) {
    std::array<std::pair<double, uint8_t>, kRankedMost> pairs;
    for (size_t i = 0; i < n; ++i) pairs[i] = {v[i], static_cast<uint8_t>(i)};
    std::sort(pairs.begin(), pairs.begin() + static_cast<long>(n), [](const auto& a, const auto& b) {
      return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
    for (size_t p = 0; p < n; ++p) order[p] = pairs[p].second;
    return;
  }
  const int bits = static_cast<int>(std::bit_width(span - 1));
  const int passes = std::max(1, (bits + 7) / 8), digit = (bits + passes - 1) / passes;
  const uint32_t mask = (uint32_t{1} << digit) - 1;
  std::array<uint8_t, kRankedMost> other;
  uint8_t* from = other.data();
  uint8_t* to = order;
  if (passes % 2 == 0) std::swap(from, to);  // so that the last pass ends in `order`
  for (size_t i = 0; i < n; ++i) from[i] = static_cast<uint8_t>(i);
  std::array<uint16_t, 257> start;
  for (int pass = 0; pass < passes; ++pass, std::swap(from, to)) {
    const int shift = pass * digit;
    std::fill_n(start.begin(), mask + 2, 0);
    for (size_t i = 0; i < n; ++i) ++start[((cell[i] >> shift) & mask) + 1];
    for (size_t b = 1; b <= mask; ++b) start[b] += start[b - 1];
    for (size_t p = 0; p < n; ++p) to[start[(cell[from[p]] >> shift) & mask]++] = from[p];
  }
}

// The ranks of v's values, at most kRankedMost, and the value of each.
void rank_values(std::span<const double> v, Ranked& r) {
  std::array<uint32_t, kRankedMost> cell;
  const size_t span = quarter_cells(v, cell.data());
  if (span != 0 && span <= kNarrowSpan && v.size() < 256) {
    rank_narrow(cell.data(), v.size(), span, r.rank.data());
    for (size_t i = 0; i < v.size(); ++i) r.value[r.rank[i]] = v[i];
    return;
  }
  std::array<uint8_t, kRankedMost> order;
  order_values(v, span, cell.data(), order.data());
  for (size_t p = 0; p < v.size(); ++p) {
    r.rank[order[p]] = static_cast<uint8_t>(p);
    r.value[p] = v[order[p]];
  }
}

// For each j, the quantiles `qs` over the centred window of v's ranks,
// into out[k][j], as quantile() over the sorted window.
template <size_t W, class Select, size_t K>
[[gnu::always_inline]] inline void slide_ranked(std::span<const double> v, int width,
                                                const std::array<double, K>& qs,
                                                const std::array<double*, K>& out) {
  Ranked r;
  rank_values(v, r);
  const size_t n = v.size(), half = static_cast<size_t>(width / 2);
  std::array<uint64_t, W + 1> held{};  // and a word with none, after the last
  auto flip = [&](size_t i) { held[r.rank[i] >> 6] ^= uint64_t{1} << (r.rank[i] & 63); };
  for (size_t i = 0; i < std::min(half, n); ++i) flip(i);
  for (size_t j = 0; j < n; ++j) {
    if (j + half < n) flip(j + half);
    if (j >= half + 1) flip(j - half - 1);
    const size_t count = std::min(j + half, n - 1) + 1 - (j >= half ? j - half : 0);
    std::array<unsigned, W> before{};  // the members in the words before each
    for (size_t w = 1; w < W; ++w)
      before[w] = before[w - 1] + static_cast<unsigned>(std::popcount(held[w - 1]));
    for (size_t k = 0; k < K; ++k) {
      const double at = qs[k] * static_cast<double>(count - 1);
      const size_t below = static_cast<size_t>(at);
      // The member at `below`, and the next: with two words, in the same
      // word or first in the next (none after the last member, when the
      // value read in its stead is not used); with more, where a select
      // finds it.
      auto word_of = [&](unsigned of) {
        size_t w = 0;
        for (size_t u = 1; u < W; ++u) w += of >= before[u];
        return w;
      };
      const unsigned place = static_cast<unsigned>(below);
      const size_t w = word_of(place);
      const unsigned bit = Select::select(held[w], place - before[w]);
      size_t next;
      if constexpr (W == 2) {
        const uint64_t above = held[w] & (~uint64_t{1} << bit);
        next = above != 0 ? w * 64 + static_cast<size_t>(std::countr_zero(above))
                          : (w + 1) * 64 + static_cast<size_t>(std::countr_zero(held[w + 1]));
      } else {
        const unsigned after = static_cast<unsigned>(std::min(below + 1, count - 1));
        const size_t in = word_of(after);
        next = in * 64 + Select::select(held[in], after - before[in]);
      }
      const double low = r.value[w * 64 + bit];
      const double high = r.value[std::min(next, n - 1)];
      out[k][j] = below + 1 >= count ? low : low + (at - static_cast<double>(below)) * (high - low);
    }
  }
}

template <class Select, size_t K>
[[gnu::always_inline]] inline void slide_ranked_words(std::span<const double> v, int width,
                                                      const std::array<double, K>& qs,
                                                      const std::array<double*, K>& out) {
  if (v.size() <= 128) {
    slide_ranked<2, Select>(v, width, qs, out);
  } else {
    slide_ranked<kRankedWords, Select>(v, width, qs, out);
  }
}

template <size_t K>
void slide_ranked_portable(std::span<const double> v, int width, const std::array<double, K>& qs,
                           const std::array<double*, K>& out) {
  slide_ranked_words<PortableSelect>(v, width, qs, out);
}

#if defined(__x86_64__)
template <size_t K>
__attribute__((target("popcnt,bmi,bmi2"))) void slide_ranked_bmi2(std::span<const double> v, int width,
                                                                  const std::array<double, K>& qs,
                                                                  const std::array<double*, K>& out) {
  slide_ranked_words<Bmi2Select>(v, width, qs, out);
}
#endif

// The way `automatic` stands for with a series of n values.
QuantileWay way_for(size_t n, QuantileWay way) {
  if (n == 0 || n > kRankedMost) return QuantileWay::general;
  if (way != QuantileWay::automatic) return way;
  return has_fast_select() ? QuantileWay::ranks_bmi2 : QuantileWay::ranks_portable;
}

template <size_t K>
bool ranked(std::span<const double> v, int width, const std::array<double, K>& qs,
            const std::array<double*, K>& out, QuantileWay way) {
  switch (way_for(v.size(), way)) {
    case QuantileWay::ranks_portable: slide_ranked_portable(v, width, qs, out); return true;
#if defined(__x86_64__)
    case QuantileWay::ranks_bmi2: slide_ranked_bmi2(v, width, qs, out); return true;
#endif
    default: return false;
  }
}

}  // namespace

bool has_fast_select() {
#if defined(__x86_64__)
  // The processors of AMD's families 15h and 17h have BMI2, but run its
  // bit deposit in microcode, slower than the portable select.
  static const bool fast = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                           !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
  return fast;
#else
  return false;
#endif
}

bool ranked_quantiles(std::span<const double> v, int width, const std::array<double, 1>& qs,
                      const std::array<double*, 1>& out, QuantileWay way) {
  return ranked(v, width, qs, out, way);
}

bool ranked_quantiles(std::span<const double> v, int width, const std::array<double, 2>& qs,
                      const std::array<double*, 2>& out, QuantileWay way) {
  return ranked(v, width, qs, out, way);
}

}  // namespace analysis
