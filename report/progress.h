#pragma once
// The progress line of a long report on standard error: the files and
// windows done and an estimate of the time left, rewritten in place. It
// appears only when standard error is a terminal and the run has taken
// more than 2 s, so that short runs, logs and pipes never see it, and it
// is cleared before any message and at the end.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace report {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  // `enabled`: standard error is a terminal and --quiet was not given.
  Progress(std::ostream& err, bool enabled, size_t files, Clock::time_point start = Clock::now());
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A row is written: `file` (from 0) is the file it belongs to, and
  // `part` (0 to 1) how much of that file is done with it.
  void row(size_t file, double part, bool window, Clock::time_point now = Clock::now());
  // Removes the line, before a message or at the end.
  void clear();
  // The line for the figures so far.
  static std::string line(size_t files_done, size_t files, long windows, double seconds_left);

 private:
  std::ostream& err_;
  bool enabled_;
  size_t files_;
  Clock::time_point start_;
  Clock::time_point next_;  // no new line before this
  long windows_ = 0;
  bool shown_ = false;
};

// Whether standard error is a terminal that a progress line belongs on.
bool progress_wanted(const std::ostream& err, bool quiet);

}  // namespace report
