/*
 * Holds a table of series with the indices and panel lines expected of them, and a helper that
 * computes the indices of any series. The helper sorts the series into a histogram and derives the
 * indices from both, while the table is written out in full and doesn't call it, so a test can set
 * one against the other. The rows go from an ordinary series to the edges: a tie, a gap between
 * classes, no empty class on one side or both, no interval in range, and a sum of 0.
 */
#include "tests/support/index_cases.h"

#include "analysis/histogram.h"

namespace testing_support {

// Takes two steps in a fixed order: the histogram must be filled before the indices are derived
// from it. Both live only for this call, so one series can't affect the result of the next.
analysis::Indices indices_of(const analysis::Series& s) {
  analysis::Histogram h;
  analysis::classify(s, h);
  analysis::Indices x;
  // Needs the series as well as the histogram, because the sum also takes in intervals that fall
  // in no class. In the case with none within 201..1500 ms, amo is 0 while sm is 40 * 200 + 30 *
  // 1501 + 30 * 0 = 53030.
  analysis::compute_indices(h, s, x);
  return x;
}

// The fields of each case are laid out by hand, several to a line, which clang-format would undo.
// clang-format off
const std::vector<IndexCase>& index_cases() {
  // In these rows class k ends at 200 + 50 * k ms, bound included, and mo is its middle in
  // seconds. The runs add up to 100 intervals, so a count is also a percentage. In the worked
  // example 780 ms falls in class 12 (751..800), so mo is 0.775. The nearest empty classes are 15
  // and 10, with bounds 950 and 700, so dx is (950 - 700 - 50) / 1000 = 0.2. Then ivr = 45 / 0.2 =
  // 225, in = 45 / (2 * 0.775 * 0.2) = 145.16 and crp = 6000000 / 79900 = 75.09. A changed run
  // needs these fields and its panel lines worked out again.
  static const std::vector<IndexCase> c = {
      {.what = "worked example",
       .runs = {{10, 730}, {45, 780}, {35, 820}, {10, 880}},
       .amo = 45, .k = 12, .mo = 0.775, .a = 15, .b = 10, .aa = 950, .bb = 700,
       .dx = 0.2, .ivr = 225.0, .papr = 58.064516129032256,
       .vpr = 6.451612903225805, .in = 145.1612903225806, .sm = 79900, .crp = 75.09386733416771,
       .panel = {"АМо:  45.0 %\n", "Мо: 0.775 сек\n", "dх: 0.200 сек\n", "ИВР: 225.0\n", "ПАПР:  58.1\n",
                  "ВПР:   6.5\n", "ИН: 145.2\n", "ЧСС  75.1 уд/мин\n"}},
      {.what = "tie: the higher class is the mode class",
       .runs = {{40, 780}, {40, 820}, {20, 100}},
       .amo = 40, .k = 13, .mo = 0.825, .a = 14, .b = 11, .aa = 900, .bb = 750,
       .dx = 0.1, .ivr = 400.0, .papr = 48.484848484848484,
       .vpr = 12.121212121212121, .in = 242.4242424242424, .sm = 66000, .crp = 90.9090909090909,
       .panel = {"АМо:  40.0 %\n", "Мо: 0.825 сек\n", "dх: 0.100 сек\n", "ИВР: 400.0\n", "ПАПР:  48.5\n",
                  "ВПР:  12.1\n", "ИН: 242.4\n", "ЧСС  90.9 уд/мин\n"}},
      {.what = "an occupied class beyond an empty one does not widen dX",
       .runs = {{50, 780}, {30, 820}, {20, 680}},
       .amo = 50, .k = 12, .mo = 0.775, .a = 14, .b = 11, .aa = 900, .bb = 750,
       .dx = 0.1, .ivr = 500.0, .papr = 64.51612903225806,
       .vpr = 12.90322580645161, .in = 322.58064516129025, .sm = 77200, .crp = 77.720207253886,
       .panel = {"АМо:  50.0 %\n", "Мо: 0.775 сек\n", "dх: 0.100 сек\n", "ИВР: 500.0\n", "ПАПР:  64.5\n",
                  "ВПР:  12.9\n", "ИН: 322.6\n", "ЧСС  77.7 уд/мин\n"}},
      {.what = "all in class 13: values wider than their fields",
       .runs = {{100, 820}},
       .amo = 100, .k = 13, .mo = 0.825, .a = 14, .b = 12, .aa = 900, .bb = 800,
       .dx = 0.05, .ivr = 2000.0, .papr = 121.21212121212122,
       .vpr = 24.242424242424242, .in = 1212.121212121212, .sm = 82000, .crp = 73.17073170731707,
       .panel = {"АМо: 100.0 %\n", "Мо: 0.825 сек\n", "dх: 0.050 сек\n", "ИВР: 2000.0\n", "ПАПР: 121.2\n",
                  "ВПР:  24.2\n", "ИН: 1212.1\n", "ЧСС  73.2 уд/мин\n"}},
      // 0 divided by the negative dX is a negative zero, and the formatted
      // output shows its sign, as the C library does.
      {.what = "none within 201..1500 ms, but summed",
       .runs = {{40, 200}, {30, 1501}, {30, 0}},
       .amo = 0, .k = 26, .mo = 1.475, .a = 26, .b = 26, .aa = 1500, .bb = 1500,
       .dx = -0.05, .ivr = 0, .papr = 0,
       .vpr = -13.559322033898303, .in = 0, .sm = 53030, .crp = 113.14350367716386,
       .panel = {"АМо:   0.0 %\n", "Мо: 1.475 сек\n", "dх: -0.050 сек\n", "ИВР:  -0.0\n", "ПАПР:   0.0\n",
                  "ВПР: -13.6\n", "ИН:  -0.0\n", "ЧСС 113.1 уд/мин\n"}},
      {.what = "all 1600 ms",
       .runs = {{100, 1600}},
       .amo = 0, .k = 26, .mo = 1.475, .a = 26, .b = 26, .aa = 1500, .bb = 1500,
       .dx = -0.05, .ivr = 0, .papr = 0,
       .vpr = -13.559322033898303, .in = 0, .sm = 160000, .crp = 37.5,
       .panel = {"АМо:   0.0 %\n", "Мо: 1.475 сек\n", "dх: -0.050 сек\n", "ИВР:  -0.0\n", "ПАПР:   0.0\n",
                  "ВПР: -13.6\n", "ИН:  -0.0\n", "ЧСС  37.5 уд/мин\n"}},
      // No empty class up to class 26: class 27 (bound 1550 ms) counts as
      // empty, so dX is the width of classes 25 and 26.
      {.what = "no empty class above the mode class",
       .runs = {{40, 1420}, {60, 1480}},
       .amo = 60, .k = 26, .mo = 1.475, .a = 27, .b = 24, .aa = 1550, .bb = 1400,
       .dx = 0.1, .ivr = 600.0, .papr = 40.67796610169491,
       .vpr = 6.779661016949151, .in = 203.38983050847455, .sm = 145600, .crp = 41.208791208791204,
       .panel = {"АМо:  60.0 %\n", "Мо: 1.475 сек\n", "dх: 0.100 сек\n", "ИВР: 600.0\n", "ПАПР:  40.7\n",
                  "ВПР:   6.8\n", "ИН: 203.4\n", "ЧСС  41.2 уд/мин\n"}},
      // No empty class down to class 1: class 0 (bound 200 ms) counts as empty.
      {.what = "no empty class below the mode class",
       .runs = {{60, 220}, {40, 260}},
       .amo = 60, .k = 1, .mo = 0.225, .a = 3, .b = 0, .aa = 350, .bb = 200,
       .dx = 0.1, .ivr = 600.0, .papr = 266.6666666666667,
       .vpr = 44.444444444444436, .in = 1333.3333333333333, .sm = 23600, .crp = 254.23728813559322,
       .panel = {"АМо:  60.0 %\n", "Мо: 0.225 сек\n", "dх: 0.100 сек\n", "ИВР: 600.0\n", "ПАПР: 266.7\n",
                  "ВПР:  44.4\n", "ИН: 1333.3\n", "ЧСС 254.2 уд/мин\n"}},
      {.what = "every class occupied",
       .runs = {{75, 820}, {1, 250}, {1, 300}, {1, 350}, {1, 400}, {1, 450}, {1, 500}, {1, 550},
                 {1, 600}, {1, 650}, {1, 700}, {1, 750}, {1, 800}, {1, 900}, {1, 950},
                 {1, 1000}, {1, 1050}, {1, 1100}, {1, 1150}, {1, 1200}, {1, 1250},
                 {1, 1300}, {1, 1350}, {1, 1400}, {1, 1450}, {1, 1500}},
       .amo = 75, .k = 13, .mo = 0.825, .a = 27, .b = 0, .aa = 1550, .bb = 200,
       .dx = 1.3, .ivr = 57.69230769230769, .papr = 90.90909090909092,
       .vpr = 0.9324009324009324, .in = 34.96503496503497, .sm = 83400, .crp = 71.94244604316546,
       .panel = {"АМо:  75.0 %\n", "Мо: 0.825 сек\n", "dх: 1.300 сек\n", "ИВР:  57.7\n", "ПАПР:  90.9\n",
                  "ВПР:   0.9\n", "ИН:  35.0\n", "ЧСС  71.9 уд/мин\n"}},
      // A sum of 0 has no heart rate: the line shows dashes instead.
      {.what = "sum 0 with classified intervals",
       .runs = {{50, 800}, {50, -800}},
       .amo = 50, .k = 12, .mo = 0.775, .a = 13, .b = 11, .aa = 850, .bb = 750,
       .dx = 0.05, .ivr = 1000.0, .papr = 64.51612903225806,
       .vpr = 25.80645161290322, .in = 645.1612903225805, .sm = 0, .crp = 0,
       .panel = {"АМо:  50.0 %\n", "Мо: 0.775 сек\n", "dх: 0.050 сек\n", "ИВР: 1000.0\n", "ПАПР:  64.5\n",
                  "ВПР:  25.8\n", "ИН: 645.2\n", kNoRate}},
      {.what = "100 zeros, as an empty record reads",
       .runs = {{100, 0}},
       .amo = 0, .k = 26, .mo = 1.475, .a = 26, .b = 26, .aa = 1500, .bb = 1500,
       .dx = -0.05, .ivr = 0, .papr = 0,
       .vpr = -13.559322033898303, .in = 0, .sm = 0, .crp = 0,
       .panel = {"АМо:   0.0 %\n", "Мо: 1.475 сек\n", "dх: -0.050 сек\n", "ИВР:  -0.0\n", "ПАПР:   0.0\n",
                  "ВПР: -13.6\n", "ИН:  -0.0\n", kNoRate}},
  };
  // The table is built on the first call and lasts until the program ends, so the reference and
  // pointers to its cases stay valid after the return, and later calls give the same table.
  return c;
}
// clang-format on

}  // namespace testing_support
