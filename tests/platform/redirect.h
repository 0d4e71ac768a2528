#pragma once
// Standard input and output of the test process, swapped for a while: the
// headless backend and the runner talk to the real file descriptors 0, 1
// and 2, so the tests put pipes, files or a pseudo-terminal there and put
// the originals back afterwards.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace redirect {

// Everything written to `fd` (1 or 2) while the object lives.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = dup(fd_);
    file_ = std::tmpfile();
    dup2(fileno(file_), fd_);
  }
  ~Capture() { restore(); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Puts the original back and returns what was written.
  std::string text() {
    restore();
    return text_;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
    std::fclose(file_);
  }

  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

// Standard input replaced by another descriptor (which the object takes).
class Stdin {
 public:
  explicit Stdin(int replacement) : saved_(dup(0)) {
    dup2(replacement, 0);
    close(replacement);
  }
  ~Stdin() {
    dup2(saved_, 0);
    close(saved_);
  }
  Stdin(const Stdin&) = delete;
  Stdin& operator=(const Stdin&) = delete;

 private:
  int saved_;
};

// A pipe whose read end becomes standard input. `bytes` are written first
// (they must fit in the pipe); the write end is closed at once unless
// `keep_open`, in which case write_end() stays usable until the object dies.
class StdinPipe {
 public:
  explicit StdinPipe(const std::string& bytes, bool keep_open = false) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    write_end_ = fds[1];
    if (!bytes.empty() &&
        write(write_end_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    if (!keep_open) close_write_end();
    stdin_ = std::make_unique<Stdin>(fds[0]);
  }
  ~StdinPipe() {
    close_write_end();
    stdin_.reset();
  }
  StdinPipe(const StdinPipe&) = delete;
  StdinPipe& operator=(const StdinPipe&) = delete;

  int write_end() const { return write_end_; }
  void close_write_end() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
  }

 private:
  int write_end_ = -1;
  std::unique_ptr<Stdin> stdin_;
};

}  // namespace redirect
