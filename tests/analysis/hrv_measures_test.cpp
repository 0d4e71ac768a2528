// The frequency bands, the nonlinear measures and the artefact classes,
// worked by hand on small series. The same measures over real and long
// series are checked against a second implementation with NumPy and SciPy
// in tests/report/hrv_check.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/artefacts.h"
#include "analysis/frequency_domain.h"
#include "analysis/nonlinear.h"
#include "analysis/time_domain.h"

namespace {

using analysis::Beat;

TEST(FrequencyDomain, NotAKnotSplineIsExactForACubic) {
  // Not-a-knot ends reproduce any cubic, so the slopes are those of x^3.
  const std::vector<double> x = {0, 1, 3, 4, 6, 7.5};
  std::vector<double> y;
  for (double v : x) y.push_back(v * v * v);
  const std::vector<double> s = analysis::spline_slopes(x, y);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(s[i], 3 * x[i] * x[i], 1e-9) << "at " << x[i];
}

TEST(FrequencyDomain, WelchOfFourOnesByHand) {
  // Periodic Hann of 4: 0, 1/2, 1, 1/2, whose squares sum to 3/2. The
  // windowed ones transform to 2, -1, 0: densities 4 / (4 * 3/2), twice
  // 1 / (4 * 3/2), and 0.
  const std::vector<double> ones(4, 1.0);
  const std::vector<double> p = analysis::welch(ones, 4, 1200);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0], 2.0 / 3, 1e-15);
  EXPECT_NEAR(p[1], 1.0 / 3, 1e-15);
  EXPECT_NEAR(p[2], 0, 1e-15);
  // Two segments of 4 with an overlap of 2, averaged: the same again.
  const std::vector<double> six(6, 1.0);
  EXPECT_NEAR(analysis::welch(six, 4, 4)[0], 2.0 / 3, 1e-15);
}

TEST(FrequencyDomain, GoertzelInLanesRoundsAsOneFrequencyAtATime) {
  // A prime length takes Goertzel's recurrence, which runs several
  // frequencies side by side (four on a processor with AVX2, two
  // elsewhere). Each lane must do exactly what one frequency done alone
  // with plain doubles does, to the last bit, whichever path runs.
  const size_t n = 331;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-50, 50);
  std::vector<double> x(n), window(n);
  for (double& v : x) v = value(random);
  const auto cosine = [&](size_t m) {
    return std::cos(2 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n));
  };
  double power = 0;
  for (size_t m = 0; m < n; ++m) {
    window[m] = 0.5 - 0.5 * cosine(m);
    power += window[m] * window[m];
  }
  const std::vector<double> psd = analysis::welch(x, 4, 1200);
  ASSERT_EQ(psd.size(), n / 2 + 1);
  for (size_t k = 0; k < psd.size(); ++k) {
    const double c = 2 * cosine(k);
    double s1 = 0, s2 = 0;
    for (size_t m = 0; m < n; ++m) {
      const double s = 0.0 + x[m] * window[m] + c * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double magnitude = s1 * s1 + s2 * s2 - c * s1 * s2;
    EXPECT_EQ(psd[k], magnitude * (1 / (4 * power)) * (k > 0 ? 2 : 1)) << "bin " << k;
  }
}

TEST(FrequencyDomain, EachSampleBelongsToThePieceThatStartsAtOrBeforeIt) {
  // Beats on the 4 Hz grid (in whole milliseconds, so the beat times are
  // exact) among pieces with no sample (100 and 200 ms), one, and seven
  // (1750 ms). A sample on a beat belongs to the piece that starts there,
  // where it is that beat's interval exactly; the samples stop before the
  // last beat.
  const std::vector<double> rr = {250, 250, 1500, 200, 200, 100, 1750, 500, 250, 250, 1000, 750, 250, 1250};
  const std::vector<double> x = analysis::resampled(rr);
  double last = 0;
  for (double v : rr) last += v;
  ASSERT_EQ(x.size(), static_cast<size_t>((last - rr[0]) / 250));
  double beat = 0;
  for (size_t i = 0; i + 1 < rr.size(); ++i) {
    beat += rr[i];
    const double k = (beat - rr[0]) / 250;
    if (k == std::floor(k)) {
      EXPECT_EQ(x[static_cast<size_t>(k)], rr[i]) << "beat " << i;
    }
  }
  // Long pieces, seven samples each, all of them on a flat spline.
  const std::vector<double> slow = analysis::resampled(std::vector<double>(8, 1750));
  ASSERT_EQ(slow.size(), 49u);
  for (double v : slow) EXPECT_EQ(v, 1750);
}

TEST(FrequencyDomain, ABreathingRhythmLandsInTheHighBand) {
  // 50 ms of modulation at 0.25 Hz holds 50^2 / 2 ms^2, nearly all in HF.
  std::vector<double> rr;
  double t = 0;
  while (t < 600) {
    rr.push_back(800 + 50 * std::sin(2 * std::numbers::pi * 0.25 * t));
    t += rr.back() / 1000;
  }
  const auto f = analysis::frequency_domain(rr);
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->hf, 1250, 60);
  EXPECT_LT(f->lf + f->vlf, 0.01 * f->hf);
  EXPECT_GT(*f->hf_nu, 99);
  EXPECT_NEAR(*f->lf_nu + *f->hf_nu, 100, 1e-12);
  EXPECT_NEAR(f->seconds, t, 1e-9);
}

TEST(FrequencyDomain, AbsentOrZeroWhereThereIsNoSpectrum) {
  EXPECT_FALSE(analysis::frequency_domain(std::vector<double>{800, 800, 800}));     // too few
  EXPECT_FALSE(analysis::frequency_domain(std::vector<double>{800, 0, 800, 800}));  // no beat time
  EXPECT_FALSE(analysis::frequency_domain(std::vector<double>{800, -5, 800, 800}));
  EXPECT_FALSE(analysis::frequency_domain(std::vector<double>{1, 1, 1, 1}));  // one sample
  // A steady rhythm: no power at all, and no ratio of none to none.
  const auto steady = analysis::frequency_domain(std::vector<double>(200, 800));
  ASSERT_TRUE(steady);
  EXPECT_EQ(steady->vlf + steady->lf + steady->hf, 0);
  EXPECT_FALSE(steady->lf_hf || steady->lf_nu || steady->hf_nu);
}

TEST(Nonlinear, PoincareByHand) {
  // Differences 10, -10, 10 and sums all 1610.
  const auto p = analysis::poincare(std::vector<double>{800, 810, 800, 810});
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->sd1, std::sqrt(200.0 / 3), 1e-12);
  EXPECT_EQ(p->sd2, 0);
  EXPECT_FALSE(analysis::poincare(std::vector<double>{800, 810}));
  // To the bit what the plain form gives: the points first, then each
  // deviation about its mean, in order.
  std::mt19937 generator(26);
  std::normal_distribution<double> spread(800, 40);
  std::vector<double> rr(100);
  for (double& v : rr) v = spread(generator);
  std::vector<double> across, along;
  for (size_t i = 0; i + 1 < rr.size(); ++i) {
    across.push_back((rr[i + 1] - rr[i]) / std::numbers::sqrt2);
    along.push_back((rr[i + 1] + rr[i]) / std::numbers::sqrt2);
  }
  const auto sd = [](const std::vector<double>& v) {
    double mean = 0, squares = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    for (double x : v) squares += (x - mean) * (x - mean);
    return std::sqrt(squares / static_cast<double>(v.size() - 1));
  };
  const auto random = analysis::poincare(rr);
  EXPECT_EQ(random->sd1, sd(across));
  EXPECT_EQ(random->sd2, sd(along));
}

TEST(Nonlinear, SampleEntropyCountsByHand) {
  // Templates of 2 from 0..3: (1,2) (2,1) (1,2) (2,1), two pairs; of 3:
  // (1,2,1) (2,1,2) (1,2,1) (2,1,3), one pair.
  const std::vector<double> x = {1, 2, 1, 2, 1, 3};
  const auto c = analysis::sample_entropy_counts(x, 2, 0.5);
  EXPECT_EQ(c.b, 2);
  EXPECT_EQ(c.a, 1);
  // A distance of exactly r matches: with r = 1 only the 3 at the end
  // keeps (1,2,1) twice from (2,1,3).
  const auto wide = analysis::sample_entropy_counts(x, 2, 1);
  EXPECT_EQ(wide.b, 6);
  EXPECT_EQ(wide.a, 4);
  // A rhythm that repeats every two beats: every match goes on, ln 1 = +0.
  const auto repeating = analysis::sample_entropy(std::vector<double>{800, 850, 800, 850, 800, 850, 800});
  ASSERT_TRUE(repeating);
  EXPECT_EQ(*repeating, 0);
  EXPECT_FALSE(std::signbit(*repeating));
  // No pair of length 3 within r.
  EXPECT_FALSE(analysis::sample_entropy(std::vector<double>{800, 900, 1000, 700, 650}));
  // Beyond the length whose pairs would take hours, none at all.
  std::vector<double> longest;
  for (size_t i = 0; i < analysis::kSampenMostIntervals + 1; ++i) longest.push_back(i % 2 ? 800 : 1200);
  EXPECT_FALSE(analysis::sample_entropy(longest));
}

// The pairs counted by the definition itself, one pair at a time.
analysis::SampleEntropyCounts counted_by_definition(const std::vector<double>& x, double r) {
  analysis::SampleEntropyCounts c;
  const size_t starts = x.size() - 2;
  for (size_t i = 0; i < starts; ++i) {
    for (size_t j = i + 1; j < starts; ++j) {
      if (std::fabs(x[i] - x[j]) > r || std::fabs(x[i + 1] - x[j + 1]) > r) continue;
      ++c.b;
      if (std::fabs(x[i + 2] - x[j + 2]) <= r) ++c.a;
    }
  }
  return c;
}

TEST(Nonlinear, SampleEntropyCountsEveryPairOnceWhateverTheSeries) {
  // The count takes a different way for short and long series, for whole
  // milliseconds and for fractions, and for values beyond 16 bits; each
  // must give the definition's count, an odd and an even number of pairs
  // at each distance, and distances of exactly r.
  std::mt19937 generator(26);
  std::normal_distribution<double> spread(800, 40);
  struct Case {
    size_t length;
    double scale;  // of the values
    bool whole;
    double r;
  };
  const Case cases[] = {{5, 1, true, 10},      {12, 1, true, 0},      {101, 1, true, 8},
                        {102, 1, true, 8.999}, {256, 1, true, 7},     {257, 1, true, 7},
                        {300, 1, true, 12.5},  {101, 1, false, 8},    {256, 1, false, 8},
                        {300, 1, false, 8},    {101, 30, true, 240},  {101, 1, true, 40000},
                        {700, 1, true, 9},     {701, 1, true, 9},     {101, 1, true, -1},
                        {101, -9, true, 300},  {101, -9, true, 2000}, {101, 9, true, 16000}};
  for (const Case& c : cases) {
    std::vector<double> x(c.length);
    for (double& v : x) {
      v = spread(generator) * c.scale;
      if (c.whole) v = std::round(v);
    }
    const auto counted = analysis::sample_entropy_counts(x, 2, c.r);
    const auto expected = counted_by_definition(x, c.r);
    EXPECT_EQ(counted.b, expected.b) << c.length << " values, r " << c.r;
    EXPECT_EQ(counted.a, expected.a) << c.length << " values, r " << c.r;
  }
}

TEST(Nonlinear, SampleEntropyWithRFromTheDeviationInOrder) {
  // r is 0.2 times the standard deviation taken in two passes in order;
  // whole milliseconds may take its whole part another way, which must
  // come to the same counts, also where r is a whole number or a hair
  // from one (a deviation of exactly 10 here, r 2).
  std::vector<std::vector<double>> series;
  std::mt19937 generator(26);
  std::normal_distribution<double> spread(800, 40);
  for (int i = 0; i < 40; ++i) {
    std::vector<double> x(100);
    for (double& v : x) v = std::round(spread(generator));
    series.push_back(x);
  }
  std::vector<double> ten(50, 790);
  ten.insert(ten.end(), 50, 810);
  ten.push_back(800);
  series.push_back(ten);
  for (const auto& x : series) {
    double mean = 0, squares = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (double v : x) squares += (v - mean) * (v - mean);
    const auto c = counted_by_definition(x, 0.2 * std::sqrt(squares / static_cast<double>(x.size() - 1)));
    ASSERT_TRUE(c.a > 0 && c.b > 0);
    EXPECT_EQ(*analysis::sample_entropy(x), std::log(static_cast<double>(c.b) / static_cast<double>(c.a)));
  }
}

TEST(Nonlinear, DfaByHand) {
  // One box of 4 over the profile 0, 1, 0, 1: the line 0.2 j + 0.2 leaves
  // residuals -0.2, 0.6, -0.6, 0.2.
  const std::vector<double> profile = {0, 1, 0, 1};
  EXPECT_NEAR(*analysis::dfa_fluctuation(profile, 4), std::sqrt(0.2), 1e-15);
  EXPECT_FALSE(analysis::dfa_fluctuation(profile, 5));
  // Too short, and a steady rhythm whose profile every line fits.
  EXPECT_FALSE(analysis::dfa_alpha1(std::vector<double>(15, 800)));
  EXPECT_FALSE(analysis::dfa_alpha1(std::vector<double>(100, 800)));
  // The exponent does not change with the scale or the level of the series.
  std::vector<double> rr, scaled;
  for (int i = 0; i < 200; ++i) {
    rr.push_back(800 + 40 * std::sin(i * 0.7) + (i * 37 % 11));
    scaled.push_back(3 * rr.back() + 100);
  }
  EXPECT_NEAR(*analysis::dfa_alpha1(rr), *analysis::dfa_alpha1(scaled), 1e-12);
}

// F(n) one box at a time, in the order of operations of the definition's
// plain form: the sums of each box about its first value, then the
// residual of the line.
double fluctuation_box_by_box(const std::vector<double>& profile, size_t n) {
  const size_t boxes = profile.size() / n;
  const double count = static_cast<double>(n);
  const double mid = (count - 1) / 2;
  double spread = 0;
  for (size_t j = 0; j < n; ++j) spread += (static_cast<double>(j) - mid) * (static_cast<double>(j) - mid);
  double residuals = 0;
  for (size_t b = 0; b < boxes; ++b) {
    const double* y = profile.data() + b * n;
    double sum = 0, moment = 0, squares = 0;
    for (size_t j = 0; j < n; ++j) {
      const double u = y[j] - y[0];
      sum += u;
      moment += static_cast<double>(j) * u;
      squares += u * u;
    }
    const double centred_moment = moment - mid * sum;
    residuals += std::max(0.0, squares - sum * sum / count - centred_moment * centred_moment / spread);
  }
  return std::sqrt(residuals / static_cast<double>(boxes * n));
}

TEST(Nonlinear, DfaFluctuationToTheLastBitWhateverTheBoxes) {
  // The boxes go several at a time, the sizes of alpha 1 each in code of
  // its own; every way must give the plain form's value bit for bit, for
  // whole boxes and for a part left over, near 0 and far from it.
  std::mt19937 generator(26);
  std::normal_distribution<double> step(0, 30);
  for (const size_t length : {16, 17, 50, 99, 100, 101, 256}) {
    for (const double level : {0.0, 1e6}) {
      std::vector<double> profile(length);
      double y = level;
      for (double& v : profile) v = y += step(generator);
      for (size_t n = 1; n <= 20 && n <= length; ++n) {
        EXPECT_EQ(*analysis::dfa_fluctuation(profile, static_cast<int>(n)),
                  fluctuation_box_by_box(profile, n))
            << length << " values from " << level << ", boxes of " << n;
      }
    }
  }
}

TEST(TimeDomain, HeartRatesOfTheShortestAndLongestInterval) {
  const auto t = analysis::time_domain(std::vector<double>{750, 1200, 600});
  EXPECT_EQ(t.min_hr, 50);
  EXPECT_EQ(t.max_hr, 100);
  const auto z = analysis::time_domain(std::vector<double>{0, 800});
  EXPECT_EQ(z.min_hr, 75);
  EXPECT_FALSE(z.max_hr);
}

TEST(Artefacts, QuantilesInterpolateBetweenSortedValues) {
  const std::vector<double> v = {1, 2, 4, 8};
  EXPECT_EQ(analysis::quantile(v, 0.25), 1.75);  // at 0.75 between 1 and 2
  EXPECT_EQ(analysis::quantile(v, 0.5), 3);
  EXPECT_EQ(analysis::quantile(v, 0.75), 5);
  EXPECT_EQ(analysis::quantile(std::vector<double>{7}, 0.25), 7);
}

TEST(Artefacts, SlidingQuantilesEqualASortOfEachWindow) {
  // Series shorter than, as long as and longer than each window, on the
  // half-millisecond grid of a record so that equal values meet in the
  // window and the one that leaves must be found among its equals; on
  // whole milliseconds over a wide span; and off the grid, where the
  // values are sorted instead of counted.
  std::mt19937 random(26);
  std::uniform_int_distribution<int> halves(0, 60);
  const std::vector<std::function<double()>> values = {
      [&] { return 700 + 0.5 * halves(random); },
      [&] { return 300.0 + halves(random) * 500; },
      [&] { return 700 + 0.1 * halves(random); },
  };
  for (const auto& value : values) {
    for (int width : {analysis::kArtefactMedian, analysis::kArtefactWindow}) {
      for (size_t n : {size_t{1}, size_t{2}, size_t{10}, size_t{45}, size_t{46}, size_t{90}, size_t{91},
                       size_t{92}, size_t{100}, size_t{300}}) {
        std::vector<double> v(n);
        for (double& x : v) x = value();
        for (double q : {0.25, 0.5, 0.75}) {
          const std::vector<double> sliding = analysis::centred_quantile(v, width, q);
          ASSERT_EQ(sliding.size(), n);
          const long half = width / 2;
          for (long j = 0; j < static_cast<long>(n); ++j) {
            std::vector<double> window(v.begin() + std::max(0L, j - half),
                                       v.begin() + std::min(static_cast<long>(n), j + half + 1));
            std::sort(window.begin(), window.end());
            ASSERT_EQ(sliding[static_cast<size_t>(j)], analysis::quantile(window, q))
                << "width " << width << ", length " << n << ", q " << q << ", at " << j;
          }
        }
      }
    }
  }
}

// A steady 800 ms rhythm with beats lost or added at the given places.
std::vector<double> steady(size_t n) { return std::vector<double>(n, 800.0); }

TEST(Artefacts, AMissedAndADoubledBeatComeBackExactly) {
  std::vector<double> rr = steady(60);
  rr[20] = 1600;  // the beat between two intervals was not seen
  rr.erase(rr.begin() + 21);
  rr[40] = 300;  // a beat seen twice: 800 became 300 + 500
  rr.insert(rr.begin() + 41, 500);
  const std::vector<Beat> beats = analysis::classify_artefacts(rr);
  for (size_t j = 0; j < beats.size(); ++j) {
    const Beat expected = j == 20 ? Beat::missed : j == 40 ? Beat::extra : Beat::normal;
    EXPECT_EQ(beats[j], expected) << "interval " << j;
  }
  const auto counts = analysis::count_artefacts(beats);
  EXPECT_EQ(counts.missed, 1);
  EXPECT_EQ(counts.extra, 1);
  EXPECT_EQ(counts.total(), 2);
  const analysis::Corrected c = analysis::correct_artefacts(rr, beats);
  EXPECT_EQ(c.rr_ms, steady(60));
  EXPECT_EQ(c.source[20], 20);
  EXPECT_EQ(c.source[21], 20);
  EXPECT_EQ(c.source[41], 40);  // the merged pair
  EXPECT_EQ(c.source[42], 42);
}

TEST(Artefacts, APrematureBeatAndItsPauseAreInterpolated) {
  // 600 then 1000: the short interval is short (its pair is no whole
  // beat), the long one, between two falls, ectopic.
  std::vector<double> rr = steady(40);
  rr[15] = 600;
  rr[16] = 1000;
  const std::vector<Beat> beats = analysis::classify_artefacts(rr);
  EXPECT_EQ(beats[15], Beat::long_short);
  EXPECT_EQ(beats[16], Beat::ectopic);
  EXPECT_EQ(analysis::count_artefacts(beats).total(), 2);
  EXPECT_EQ(analysis::correct_artefacts(rr, beats).rr_ms, steady(40));
  // Interpolated along the straight line between the good neighbours.
  std::vector<double> ramp = {800, 810, 820, 830, 840, 850, 860, 870, 880, 890, 900, 910};
  const std::vector<Beat> marked = {Beat::normal,     Beat::normal, Beat::normal, Beat::ectopic,
                                    Beat::long_short, Beat::normal, Beat::normal, Beat::normal,
                                    Beat::normal,     Beat::normal, Beat::normal, Beat::long_short};
  ramp[3] = 100;
  ramp[4] = 2000;
  ramp[11] = 5;
  const auto fixed = analysis::correct_artefacts(ramp, marked);
  EXPECT_EQ(fixed.rr_ms[3], 830);
  EXPECT_EQ(fixed.rr_ms[4], 840);
  EXPECT_EQ(fixed.rr_ms[11], 900);  // the last: its only neighbour
}

TEST(Artefacts, NaturalVariationIsNoArtefact) {
  std::vector<double> rr;
  for (int i = 0; i < 300; ++i) rr.push_back(800 + 40 * std::sin(i * 0.4) + (i * 7 % 5));
  EXPECT_EQ(analysis::count_artefacts(analysis::classify_artefacts(rr)).total(), 0);
  EXPECT_TRUE(analysis::classify_artefacts(std::vector<double>{}).empty());
}

}  // namespace
