// The headless backend: no window, the keyboard is standard input and the
// console is mirrored to standard output as UTF-8, so that the programs can
// be driven by a script or a pipe and their pages read as text.
//
// The flow runs on the calling thread. Where standard input or standard
// output is a terminal, a reader thread turns standard input into keys and
// a writer thread takes the console's output; elsewhere (a script's pipes
// and files) the flow's own waits read the keys and its output is written
// at once, and a writer thread starts only if standard output stops taking
// it, so that a short run starts no thread at all.
//
// With the reader thread, standard input is turned into keys as it comes. The reader waits in poll() on
// standard input and on a pipe of its own (the self-pipe), so that it can be told to stop at any moment and
// never keeps the process alive after the flow has ended. The same pipe
// carries the news of an interrupt (Ctrl-C, SIGTERM, SIGHUP): the first one
// is taken as closing the window, so the flow ends through its ordinary
// early-end path. A flow that does not end within kInterruptGrace of it is
// blocked somewhere that no close reaches (a file that does not answer, a
// computation that never asks the PC for anything); then the interrupt
// ends the process the ordinary way after the terminal has been put back,
// and so does a second interrupt at once, as a quit signal (Ctrl-\,
// SIGQUIT) does.
//
// When standard input is a terminal it is put in raw mode (no echo, keys
// delivered one at a time) while the flow runs, and put back on every way
// out: the end of run(), an exception through it, exit(), and a signal.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/backend.h"
#include "platform/host/stdin_keys.h"
#include "platform/text/cp866.h"
#include "platform/text/message.h"

namespace platform {

namespace {

// The most keys the reader lets wait in the buffer before it stops reading
// for a while; far more than any script types ahead, far less than an
// endless pipe (`yes | program`) would pile up.
constexpr size_t kMaxTypeAhead = 4096;

// How long a flow has to end after an interrupt. The slowest thing a flow
// does after a close is saving a record, which takes milliseconds.
constexpr auto kInterruptGrace = std::chrono::seconds(2);

// What the signal handlers and the exit hook may touch: plain values only.
termios g_saved_termios{};
volatile sig_atomic_t g_terminal_raw = 0;
volatile sig_atomic_t g_wake_fd = -1;
volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_interrupt_signal = 0;  // the signal of the first interrupt
// Without a reader thread, the handler itself closes the window and starts
// the time the flow has to end; the line that says it is out is made in
// advance, as a handler may not build it.
KeyQueue* volatile g_served_keys = nullptr;
char g_grace_line[256];
volatile sig_atomic_t g_grace_length = 0;

constexpr std::array<int, 3> kInterruptSignals{SIGINT, SIGTERM, SIGHUP};

void restore_terminal() {
  if (g_terminal_raw) {
    // Keys typed but never read are dropped, so they do not turn up at
    // the shell prompt as a command.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_termios);
    g_terminal_raw = 0;
  }
}

extern "C" void on_interrupt(int sig) {
  const int saved_errno = errno;
  if (g_interrupts == 0 && g_wake_fd >= 0) {
    g_interrupts = 1;
    g_interrupt_signal = sig;
    if (KeyQueue* keys = g_served_keys) {
      keys->close_window_from_signal();
      alarm(static_cast<unsigned>(kInterruptGrace.count()));
    }
    const char byte = 'i';
    [[maybe_unused]] const ssize_t n = write(g_wake_fd, &byte, 1);
    errno = saved_errno;
    return;
  }
  // The flow did not end on the first request: leave the ordinary way.
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

// Ctrl-\ asks for the process to end at once; it still gets its terminal back.
extern "C" void on_quit(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

extern "C" void restore_terminal_at_exit() { restore_terminal(); }

[[noreturn]] void end_by_interrupt();

// The flow's time to end after an interrupt is up (without a reader
// thread, which would otherwise watch it). An alarm that some other part
// of the process set, before any interrupt, does what it would have done.
extern "C" void on_grace_over(int sig) {
  if (g_interrupts == 0) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, g_grace_line, static_cast<size_t>(g_grace_length));
  end_by_interrupt();
}

// Ends the process by the first interrupt's signal, as if it had not been
// caught, once the terminal is back.
[[noreturn]] void end_by_interrupt() {
  restore_terminal();
  const int sig = g_interrupt_signal != 0 ? static_cast<int>(g_interrupt_signal) : SIGTERM;
  signal(sig, SIG_DFL);
  kill(getpid(), sig);
  // The signal is delivered to some thread of the process; until then this
  // one waits, and should it somehow not end the process, leave anyway.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::_Exit(128 + sig);
}

// Raw mode for the time of one run, if standard input is a terminal.
class RawTerminal {
 public:
  RawTerminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_termios) != 0) return;
    static const bool hook = std::atexit(restore_terminal_at_exit) == 0;
    (void)hook;
    termios raw = g_saved_termios;
    // Keys one at a time and without echo. Signals stay on, so that Ctrl-C
    // still interrupts; output processing stays on, so that the mirrored
    // console's line feeds still start a new line.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_terminal_raw = 1;
  }
  ~RawTerminal() { restore_terminal(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
};

// The line that the process leaves on when its time to end is up.
std::string grace_over_line(const std::string& name) {
  return name + ": " +
         printable("still running " + std::to_string(kInterruptGrace.count()) +
                   " s after the interrupt; ending it") +
         "\n";
}

// The interrupt handlers and an ignored SIGPIPE for the time of one run.
// A reader of standard output that goes away (`program | head`) must not
// kill a program at work; the mirror's writes then simply fail. With
// `served_keys` (no reader thread), the handler closes that queue itself
// and an alarm ends the time the flow has after an interrupt.
class SignalScope {
 public:
  SignalScope(int wake_fd, KeyQueue* served_keys, const std::string& name) {
    g_interrupts = 0;
    if (served_keys != nullptr) {
      const std::string line = grace_over_line(name).substr(0, sizeof g_grace_line);
      line.copy(g_grace_line, line.size());
      g_grace_length = static_cast<sig_atomic_t>(line.size());
      struct sigaction grace {};
      grace.sa_handler = on_grace_over;
      sigemptyset(&grace.sa_mask);
      sigaction(SIGALRM, &grace, &old_alarm_);
      alarm_set_ = true;
    }
    g_served_keys = served_keys;
    g_wake_fd = wake_fd;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kInterruptSignals.size(); ++i) {
      sigaction(kInterruptSignals[i], &action, &old_[i]);
    }
    struct sigaction quit {};
    quit.sa_handler = on_quit;
    sigemptyset(&quit.sa_mask);
    sigaction(SIGQUIT, &quit, &old_quit_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe_);
  }
  ~SignalScope() {
    for (size_t i = 0; i < kInterruptSignals.size(); ++i) {
      sigaction(kInterruptSignals[i], &old_[i], nullptr);
    }
    sigaction(SIGQUIT, &old_quit_, nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
    g_wake_fd = -1;
    g_served_keys = nullptr;
    if (alarm_set_) {
      // The flow ended in time: its alarm is no longer due.
      if (g_interrupts != 0) alarm(0);
      sigaction(SIGALRM, &old_alarm_, nullptr);
    }
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  std::array<struct sigaction, kInterruptSignals.size()> old_{};
  struct sigaction old_quit_ {};
  struct sigaction old_pipe_ {};
  struct sigaction old_alarm_ {};
  bool alarm_set_ = false;
};

class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }

 private:
  int fds_[2];
};

// Write errors are dropped: a vanished reader of the mirror must not end
// the run (SIGPIPE is ignored while it lasts).
void write_stdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) std::clearerr(stdout);
  if (std::fflush(stdout) != 0) std::clearerr(stdout);
}

// Console output goes to standard output from a thread of its own. A
// program may print while it times something outside the machine that runs
// on without it, so every moment the flow spent blocked on a full pipe, a
// slow disk or a stopped terminal would be time lost from its measurement.
// Here the flow only appends to a buffer; the writer thread takes the waits.
class OutputWriter {
 public:
  OutputWriter() : thread_([this] { drain(); }) {}
  // Writes out what is still buffered, then stops the thread.
  ~OutputWriter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void write(std::string_view text) {
    bool was_empty = false;
    {
      std::lock_guard lock(mutex_);
      // A reader that never reads must not make the buffer grow without
      // end; the programs write a few kilobytes in a whole run.
      if (pending_.size() + text.size() > kMaxPending) return;
      was_empty = pending_.empty();
      pending_.append(text);
    }
    // The writer sleeps only on an empty buffer; while it holds text it
    // looks again before it sleeps, so waking it for every line of a page
    // would only cost the flow a system call and a switch each time.
    if (was_empty) ready_.notify_one();
  }

  // Waits until all that was written before has gone out.
  void flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_.empty() && !writing_; });
  }

 private:
  static constexpr size_t kMaxPending = size_t{8} << 20;

  void drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return done_ || !pending_.empty(); });
      if (pending_.empty()) return;  // done, and all written
      std::string chunk;
      chunk.swap(pending_);
      writing_ = true;
      lock.unlock();
      write_stdout(chunk);
      lock.lock();
      writing_ = false;
      if (pending_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  bool writing_ = false;
  std::string pending_;
  bool done_ = false;
  std::thread thread_;
};

// Console output written on the flow's own thread, as long as that never
// waits. A pipe or a socket is given a piece only when it has room for all
// of it (a piece of at most PIPE_BUF bytes goes in whole once poll says
// that there is room); a file or a device other than a terminal takes its
// writes without waiting for a reader. The first time standard output has
// no room, a writer thread takes over, and everything after goes through
// it, so that the order of the text is kept.
class FlowOutput {
 public:
  FlowOutput() {
    struct stat st {};
    may_stall_ = fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  }

  void write(std::string_view text) {
    while (!text.empty() && !writer_) {
      if (may_stall_ && !has_room()) {
        writer_.emplace();
        break;
      }
      const size_t piece = std::min(text.size(), size_t{PIPE_BUF});
      write_stdout(text.substr(0, piece));
      text.remove_prefix(piece);
    }
    if (writer_ && !text.empty()) writer_->write(text);
  }

 private:
  // A reader that has gone away counts as room: the write fails at once.
  static bool has_room() {
    pollfd fd = {STDOUT_FILENO, POLLOUT, 0};
    return poll(&fd, 1, 0) == 1;
  }

  bool may_stall_ = false;
  std::optional<OutputWriter> writer_;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend(KeyQueue& keys, std::string name, HeadlessThreads threads)
      : keys_(keys), name_(std::move(name)), threads_(threads) {}

  int run(const std::function<int()>& flow) override {
    // A process started with standard input closed would hand descriptor 0
    // to the next file it opens (the wake pipe below, a font, a record);
    // the null device keeps that slot taken and reads as an ended input.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF) {
      const int fd = open("/dev/null", O_RDONLY);
      if (fd > STDIN_FILENO) close(fd);
    }
    Pipe wake;
    if (wake.read_end() < 0) {
      // Without the pipe the reader could not be stopped; run without keys
      // rather than risk a thread that outlives the run.
      keys_.end_input();
      return flow();
    }
    // A terminal at either end may stop (Ctrl-S, a job stopped in the
    // background) while the flow times something: there, threads take
    // the waits. A script's pipes and files need none.
    const bool own_threads =
        threads_ == HeadlessThreads::always ||
        (threads_ == HeadlessThreads::at_a_terminal && (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)));
    RawTerminal terminal;
    SignalScope signals(wake.write_end(), own_threads ? nullptr : &keys_, name_);
    std::fflush(stdout);
    // Keys that are already there (as a rule the whole input of a script)
    // are taken on this thread, so that the flow's first getch does not
    // wait for the reader thread to be scheduled, which on a busy machine
    // can take longer than the rest of a short run.
    StdinDecoder decoder;
    const bool reading = take_waiting_keys(decoder);
    if (!own_threads) return run_served(flow, wake.read_end(), decoder, reading);
    // Made after the terminal and signal scopes, so it is gone (and all its
    // output written) before they are undone.
    writer_.emplace();
    struct WriterReset {
      std::optional<OutputWriter>& writer;
      ~WriterReset() { writer.reset(); }
    } writer_reset{writer_};
    stop_.store(false);
    std::thread reader([this, fd = wake.read_end(), decoder = std::move(decoder), reading]() mutable {
      read_keys(fd, decoder, reading);
    });
    // Stops and joins the reader however the flow ends.
    struct Joiner {
      std::atomic<bool>& stop;
      int wake_fd;
      std::thread& reader;
      ~Joiner() {
        stop.store(true);
        const char byte = 'q';
        [[maybe_unused]] const ssize_t n = write(wake_fd, &byte, 1);
        reader.join();
      }
    } joiner{stop_, wake.write_end(), reader};
    return flow();
  }

  void console_output(std::string_view cp866_bytes) override { standard_output(utf8(cp866_bytes)); }

  void standard_output(const std::string& text) override {
    if (writer_) {
      writer_->write(text);
    } else if (flow_output_) {
      flow_output_->write(text);
    } else {
      write_stdout(text);
    }
  }

  void flush_standard_output() override {
    if (writer_) writer_->flush();
  }

 private:
  // Delivers the keys decoded from `n` bytes of standard input read into
  // `buffer` (n <= 0: the input ended, failed or is not there, and the keys
  // typed so far are still delivered before getch ends the run). Returns
  // whether standard input is still to be read.
  bool deliver(StdinDecoder& decoder, const char* buffer, ssize_t n) {
    std::vector<uint8_t> decoded;
    const bool reading = n > 0;
    if (reading) {
      decoder.feed(std::string_view(buffer, static_cast<size_t>(n)), decoded);
    } else {
      decoder.finish(decoded);
    }
    for (size_t i = 0; i < decoded.size(); ++i) {
      // A key without a character goes in with its scan code at once.
      if (decoded[i] == 0 && i + 1 < decoded.size()) {
        keys_.push_extended(decoded[++i]);
      } else {
        keys_.push(decoded[i]);
      }
    }
    if (!reading) keys_.end_input();
    return reading;
  }

  // The run without threads of its own: the key queue's waits read
  // standard input (and the wake pipe, which an interrupt writes), kbhit
  // looks for keys that have come, and the output is written at once.
  int run_served(const std::function<int()>& flow, int wake_fd, StdinDecoder& decoder, bool reading) {
    struct Served {
      HeadlessBackend& backend;
      ~Served() {
        backend.keys_.serve_waits_with(nullptr);
        backend.keys_.serve_polls_with(nullptr);
        backend.flow_output_.reset();
      }
    } served{*this};
    flow_output_.emplace();
    keys_.serve_waits_with(
        [this, wake_fd, &decoder, &reading](int max_ms) { serve(wake_fd, decoder, reading, max_ms); });
    // A polling screen looks at standard input only while it is still
    // to be read and no key waits, so that a key typed ahead costs no call.
    keys_.serve_polls_with([this, wake_fd, &decoder, &reading] {
      if (reading && keys_.pending() == 0) serve(wake_fd, decoder, reading, 0);
    });
    return flow();
  }

  // Waits up to `max_ms` for keys on standard input, while it is still to
  // be read and the buffer has room, or for the wake pipe, and delivers
  // what has come.
  void serve(int wake_fd, StdinDecoder& decoder, bool& reading, int max_ms) {
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = reading && keys_.pending() < kMaxTypeAhead ? 2 : 1;
    if (poll(fds, count, max_ms) <= 0) return;
    if (fds[0].revents != 0) {
      char drain[64];
      while (read(wake_fd, drain, sizeof drain) > 0) {}
    }
    if (count < 2 || fds[1].revents == 0) return;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    if ((fds[1].revents & POLLNVAL) == 0) {
      n = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    }
    reading = deliver(decoder, buffer.data(), n);
  }

  // One read of what standard input already holds, without waiting;
  // returns whether it is still to be read.
  bool take_waiting_keys(StdinDecoder& decoder) {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) != 1) return true;
    std::array<char, 4096> buffer{};
    ssize_t n = 0;
    if ((fd.revents & POLLNVAL) == 0) {
      n = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    }
    return deliver(decoder, buffer.data(), n);
  }

  void read_keys(int wake_fd, StdinDecoder& decoder, bool reading) {
    std::array<char, 4096> buffer{};
    std::optional<std::chrono::steady_clock::time_point> must_end_by;
    while (!stop_.load()) {
      const bool room = keys_.pending() < kMaxTypeAhead;
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      const nfds_t count = reading && room ? 2 : 1;
      // With the buffer full, look again shortly; otherwise sleep until
      // input or the pipe wakes us, or until the flow's time to end is up.
      int timeout_ms = reading && !room ? 20 : -1;
      if (must_end_by) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*must_end_by - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          say(name_, "still running " + std::to_string(kInterruptGrace.count()) +
                         " s after the interrupt; ending it");
          end_by_interrupt();
        }
        const int left_ms = static_cast<int>(left.count());
        timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
      }
      const int ready = poll(fds, count, timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) {
        char drain[64];
        while (read(wake_fd, drain, sizeof drain) > 0) {}
        if (stop_.load()) break;
        if (g_interrupts != 0 && !must_end_by) {
          keys_.close_window();
          must_end_by = std::chrono::steady_clock::now() + kInterruptGrace;
        }
      }
      if (count < 2 || fds[1].revents == 0) continue;
      ssize_t n = 0;
      if ((fds[1].revents & POLLNVAL) == 0) {
        n = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      }
      reading = deliver(decoder, buffer.data(), n);
    }
  }

  KeyQueue& keys_;
  std::string name_;
  HeadlessThreads threads_;
  std::atomic<bool> stop_{false};
  std::optional<OutputWriter> writer_;
  std::optional<FlowOutput> flow_output_;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(KeyQueue& keys, const std::string& name,
                                               HeadlessThreads threads) {
  return std::make_unique<HeadlessBackend>(keys, name, threads);
}

}  // namespace platform
