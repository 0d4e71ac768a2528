#pragma once
// The interval series: the 100 beat-to-beat intervals of one subject, in
// milliseconds, that the whole analysis works on, and the names of the
// record files that store it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace analysis {

inline constexpr int kIntervals = 100;

struct Series {
  // The 100 beat-to-beat intervals, earliest first (the lab's Z3[1..100]
  // is intervals_ms[0..99]).
  std::array<int16_t, kIntervals> intervals_ms{};
};

inline constexpr std::string_view kRecordStem = "Vexa";       // stem of every record name
inline constexpr std::string_view kRecordExtension = ".dat";  // extension of every record name

// "%s%d%s" of the stem, the number and the extension: Vexa1.dat, Vexa-5.dat, Vexa32767.dat.
std::string record_name(int16_t number);

}  // namespace analysis
