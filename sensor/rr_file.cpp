// The RR-interval files that the simulated sensor plays.

#include "sensor/rr_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace sensor {

namespace {

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The offending text as it can be shown on a terminal: short, and with
// control characters made visible as '?'.
std::string shown(std::string_view s) {
  std::string out(s.substr(0, 40));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  if (s.size() > 40) out += "...";
  return out;
}

}  // namespace

std::vector<uint16_t> read_rr_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error(path + ": is a folder, not a file of RR intervals");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(path + ": cannot read the file (" + std::strerror(errno) + ")");
  }
  std::vector<uint16_t> intervals;
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
      throw std::runtime_error(path + ":" + std::to_string(line_number) + ": '" + shown(text) +
                               "' is not a whole number of milliseconds from 1 to 65535");
    }
    intervals.push_back(static_cast<uint16_t>(value));
  }
  if (in.bad()) {
    throw std::runtime_error(path + ": cannot read the file (" + std::strerror(errno) + ")");
  }
  if (intervals.empty()) {
    throw std::runtime_error(path + ": no intervals in the file (one interval in ms per line)");
  }
  return intervals;
}

}  // namespace sensor
