// Record names. The number is written the way "%d" writes it: just the
// digits the value needs and a minus sign for a negative number, so that
// the name of any 16-bit record number fits the recorder's 16-character
// buffer (the longest, Vexa-32768.dat, has 14 characters).

#include "analysis/series.h"

namespace analysis {

std::string record_name(int16_t number) {
  std::string name(kRecordStem);
  name += std::to_string(number);
  name += kRecordExtension;
  return name;
}

}  // namespace analysis
