#include "sensor/serial/kit_lines.h"

#include <string_view>

namespace sensor {

namespace {

// Larger than any interval a record holds, for numbers of more digits.
constexpr long kHuge = 99'999'999;

bool line_end(uint8_t byte) { return byte == '\n' || byte == '\r'; }

// A whole number: an optional minus and one or more digits, nothing else.
bool parse_number(std::string_view text, long& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n > kHuge / 10 ? kHuge : n * 10 + (c - '0');
  }
  value = negative ? -n : n;
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void KitLineReader::read(std::span<const uint8_t> bytes, std::vector<long>& intervals) {
  for (const uint8_t byte : bytes) {
    if (line_end(byte)) {
      if (skipping_) {
        skipping_ = false;
      } else {
        end_line(intervals);
      }
      continue;
    }
    // A line too long for either form is counted at once, so that noise
    // without line ends is seen as such.
    if (skipping_) {
      if (!skip_counted_ && ++skipped_ > kLongestLine) {
        ++counts_.unreadable;
        skip_counted_ = true;
      }
      continue;
    }
    if (length_ == kLongestLine) {
      ++counts_.unreadable;
      length_ = 0;
      skipping_ = true;
      skip_counted_ = true;
      continue;
    }
    line_[length_++] = static_cast<char>(byte);
  }
}

void KitLineReader::drop(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  length_ = 0;
  skipping_ = !line_end(bytes.back());
  skipped_ = 0;
  skip_counted_ = false;
}

void KitLineReader::end_line(std::vector<long>& intervals) {
  const std::string_view line = trimmed(std::string_view(line_, length_));
  length_ = 0;
  if (line.empty()) return;
  long value = 0;
  if (parse_number(line, value)) {
    ++counts_.beats;
    intervals.push_back(value);
  } else if (line.size() > 1 && parse_number(line.substr(1), value) &&
             (line[0] == 'S' || line[0] == 'B' || line[0] == 'Q')) {
    if (line[0] == 'S') ++counts_.samples;
    if (line[0] == 'B') ++counts_.rates;
    if (line[0] == 'Q') {
      ++counts_.beats;
      intervals.push_back(value);
    }
  } else {
    ++counts_.unreadable;
  }
}

}  // namespace sensor
