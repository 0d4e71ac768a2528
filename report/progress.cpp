// The progress line, rewritten with a carriage return and cleared with the
// terminal's erase-to-end-of-line. The time left is the time so far scaled
// by the share of the work still to come, the share counted in files and,
// within a series cut into windows, in its windows.

#include "report/progress.h"

#include <cmath>
#include <iostream>

namespace report {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(2);
constexpr auto kEvery = std::chrono::milliseconds(250);

std::string duration_text(double seconds) {
  const long s = std::lround(seconds);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

}  // namespace

Progress::Progress(std::ostream& err, bool enabled, size_t files, Clock::time_point start)
    : err_(err), enabled_(enabled), files_(files), start_(start), next_(start + kQuietStart) {}

std::string Progress::line(size_t files_done, size_t files, long windows, double seconds_left) {
  std::string text = "beatreport: " + std::to_string(files_done) + " of " + std::to_string(files) +
                     (files == 1 ? " file" : " files");
  if (windows > 0) text += ", " + std::to_string(windows) + (windows == 1 ? " window" : " windows");
  return text + ", about " + duration_text(seconds_left) + " left";
}

void Progress::row(size_t file, double part, bool window, Clock::time_point now) {
  windows_ += window;
  if (!enabled_ || now < next_) return;
  next_ = now + kEvery;
  const double done = (static_cast<double>(file) + part) / static_cast<double>(files_);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double left = done > 0 ? elapsed * (1 - done) / done : 0;
  const size_t files_done = part >= 1 ? file + 1 : file;
  err_ << '\r' << line(files_done, files_, windows_, left) << "\x1b[K" << std::flush;
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

}  // namespace report
