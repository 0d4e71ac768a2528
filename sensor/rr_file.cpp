// The RR-interval files that the simulated sensor plays.

#include "sensor/rr_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "base/result.h"

namespace sensor {

namespace {

// The shift gives 4,194,304 bytes; the message about an oversized file shifts back by 20 to print
// 4.
constexpr size_t kMaxFileBytes = size_t{4} << 20;
constexpr size_t kMaxLineBytes = 1024;

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The offending text as it can be shown on a terminal: short, and with
// control characters made visible as '?'.
std::string shown(std::string_view s) {
  // substr() stops at the end of a shorter text, so only a longer one is cut, and that one gets
  // the dots below.
  std::string out(s.substr(0, 40));
  for (char& c : out) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and UTF-8
    // letters would turn into '?'.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  if (s.size() > 40) out += "...";
  return out;
}

}  // namespace

std::vector<uint16_t> read_rr_file(const std::string& path, int shortest_ms, int longest_ms) {
  std::error_code ec;
  // With `ec` this does not throw: a missing path gives false and is left to the open below to
  // report.
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error(path + ": is a folder, not a file of RR intervals");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error(path + ": cannot read the file (" + base::reason(errno) + ")");
  }
  std::vector<uint16_t> intervals;
  int line_number = 0;
  const auto take_line = [&](std::string_view line) {
    // Counted before blank and comment lines are skipped, so that the number in a message matches
    // what an editor shows.
    ++line_number;
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') return;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const std::string where = path + ":" + std::to_string(line_number) + ": ";
    // from_chars() stops at the first character it cannot use, so "812.5" parses as 812 and only
    // the check of `end` refuses it. The fixed range keeps the cast to uint16_t lossless whatever
    // limits the caller passes.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
      throw std::runtime_error(where + "'" + shown(text) + "' is not a whole number of milliseconds from " +
                               std::to_string(shortest_ms) + " to " + std::to_string(longest_ms));
    }
    if (value < shortest_ms) {
      throw std::runtime_error(where + std::to_string(value) + " ms is shorter than a recording can time (" +
                               std::to_string(shortest_ms) + " ms at least)");
    }
    if (value > longest_ms) {
      throw std::runtime_error(where + std::to_string(value) + " ms is longer than a recording can time (" +
                               std::to_string(longest_ms) + " ms at most)");
    }
    intervals.push_back(static_cast<uint16_t>(value));
  };

  // Read in pieces, so that neither a huge file nor an endless line (a
  // device such as /dev/zero) is ever held whole.
  std::string line;
  std::array<char, 65536> piece{};
  size_t total = 0;
  bool start = true;
  while (in) {
    // The last read usually comes up short and sets the stream's fail state, yet gcount() still
    // tells how many bytes arrived; they are handled before the loop ends.
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::string_view bytes(piece.data(), static_cast<size_t>(in.gcount()));
    if (bytes.empty()) break;
    total += bytes.size();
    if (total > kMaxFileBytes) {
      throw std::runtime_error(path + ": larger than " + std::to_string(kMaxFileBytes >> 20) +
                               " MB, which is no file of RR intervals (a whole day is well under 1 MB)");
    }
    if (start) {
      start = false;
      if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        throw std::runtime_error(path + ": the file is UTF-16 text; save it as UTF-8 or plain ASCII");
      }
      if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // the UTF-8 byte-order mark
    }
    while (!bytes.empty()) {
      const size_t end = bytes.find('\n');
      // Without a newline `end` is npos and the rest of the piece is appended; `line` then carries
      // it into the next piece, so a number split between two reads is joined again.
      line.append(bytes.substr(0, end));
      if (line.size() > kMaxLineBytes) {
        throw std::runtime_error(path + ":" + std::to_string(line_number + 1) + ": the line is longer than " +
                                 std::to_string(kMaxLineBytes) + " bytes, which is no file of RR intervals");
      }
      if (end == std::string_view::npos) break;
      take_line(line);
      line.clear();
      bytes.remove_prefix(end + 1);
    }
  }
  // Checked before the last line is taken, so that a number cut off by a read error does not pass
  // as an interval.
  if (in.bad()) {
    throw std::runtime_error(path + ": cannot read the file (" + base::reason(errno) + ")");
  }
  // A last line without a newline is still waiting here: "800\n810" leaves "810".
  if (!line.empty()) take_line(line);
  if (intervals.empty()) {
    throw std::runtime_error(path + ": no intervals in the file (one interval in ms per line)");
  }
  return intervals;
}

}  // namespace sensor
