// The headless backend: standard input as keys (decoded as a table, then
// through a real pipe and a pseudo-terminal), standard output as the
// console's mirror, and a reader thread that never outlives the run.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/backend.h"
#include "platform/host/stdin_keys.h"
#include "platform/pc/keyboard.h"
#include "tests/platform/redirect.h"

namespace {

using Keys = std::vector<uint8_t>;

TEST(StdinKeys, DecodingTable) {
  struct Case {
    const char* name;
    std::string input;
    Keys keys;
  };
  const Case cases[] = {
      {"ascii", "abc", {'a', 'b', 'c'}},
      {"line feed", "\n", {13}},
      {"carriage return", "\r", {13}},
      {"CR LF is one ENTER", "\r\n", {13}},
      {"LF CR is two", "\n\r", {13, 13}},
      {"CR CR LF", "\r\r\n", {13, 13}},
      {"CR LF LF", "\r\n\n", {13, 13}},
      {"CR between letters", "a\rb", {'a', 13, 'b'}},
      {"ESC", "\x1b", {27}},
      {"backspace", "\b", {8}},
      {"NUL passes for extended keys", std::string("\0H", 2), {0, 'H'}},
      {"Cyrillic", "Привет", {0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}},
      {"Yo", "Ёё", {0xF0, 0xF1}},
      {"numero sign", "№", {0xFC}},
      {"not in the code page", "é€", {'?', '?'}},
      {"malformed lead byte",
       "\xFF"
       "a",
       {'?', 'a'}},
      {"lone continuation", "\x80", {'?'}},
      {"lead byte then ASCII",
       "\xD0"
       "a",
       {'?', 'a'}},
      {"lead byte then line feed", "\xD0\n", {'?', 13}},
      {"incomplete at the end", "ab\xD0", {'a', 'b', '?'}},
      {"incomplete three-byte at the end", "\xE2\x84", {'?'}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::decode_stdin_keys(c.input), c.keys);
  }
}

// A terminal's escape sequence that arrives whole is one key of the old
// keyboard, 0 and its scan code; a lone ESC stays ESC.
TEST(StdinKeys, TerminalEscapeSequences) {
  struct Case {
    const char* name;
    std::string input;
    Keys keys;
  };
  const Case cases[] = {
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
      {"arrows in application mode", "\x1bOA\x1bOD", {0, 0x48, 0, 0x4B}},
      {"Home and End",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F, 0, 0x47, 0, 0x4F}},
      {"Insert, Delete, Page Up and Down",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {0, 0x52, 0, 0x53, 0, 0x49, 0, 0x51}},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
      {"F1-F5 of the Linux console", "\x1b[[A\x1b[[E", {0, 0x3B, 0, 0x3F}},
      {"F1-F12 as numbers",
       "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {0, 0x3B, 0, 0x3F, 0, 0x40, 0, 0x44, 0, 0x85, 0, 0x86}},
      {"with a modifier", "\x1b[1;5A\x1b[3;2~\x1b[1;2P", {0, 0x48, 0, 0x53, 0, 0x3B}},
      {"a key the old keyboard lacked", "a\x1b[200~b", {'a', 'b'}},
      {"between text", "x\x1b[Ay\n", {'x', 0, 0x48, 'y', 13}},
      {"lone ESC", "\x1b", {27}},
      {"ESC then text", "\x1bq", {27, 'q'}},
      {"two ESCs", "\x1b\x1b", {27, 27}},
      {"ESC [ without a final byte", "\x1b[", {27, '['}},
      {"ESC [ cut short", "\x1b[1;", {27, '[', '1', ';'}},
      {"ESC O with no key", "\x1bOx", {27, 'O', 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::decode_stdin_keys(c.input), c.keys);
  }
  // Bytes that come apart are keys of their own: an ESC pressed, then '['.
  platform::StdinDecoder decoder;
  Keys keys;
  decoder.feed("\x1b", keys);
  decoder.feed("[A", keys);
  EXPECT_EQ(keys, (Keys{27, '[', 'A'}));
}

// Reads come in arbitrary pieces; wherever a piece ends, the keys must be
// the same as for the whole input.
TEST(StdinKeys, SplitReadsGiveTheSameKeys) {
  for (const std::string input : {"ab\r\ncd", "Пр\r\n№x", "\r\n\r\n",
                                  "я\xD0"
                                  "a\xE2\x84\x96"}) {
    SCOPED_TRACE(input);
    const Keys whole = platform::decode_stdin_keys(input);
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      platform::StdinDecoder decoder;
      Keys keys;
      decoder.feed(std::string_view(input).substr(0, cut), keys);
      decoder.feed(std::string_view(input).substr(cut), keys);
      decoder.finish(keys);
      EXPECT_EQ(keys, whole) << "cut at " << cut;
    }
  }
}

// Every key the flow gets until getch ends, and why it ended.
struct Drained {
  Keys keys;
  std::optional<platform::CloseReason> reason;
};

Drained drain(platform::KeyQueue& keys) {
  Drained d;
  try {
    for (;;) d.keys.push_back(static_cast<uint8_t>(keys.getch()));
  } catch (const platform::Closed& e) {
    d.reason = e.reason();
  }
  return d;
}

// Every behaviour of the backend holds both with threads of its own (at a
// terminal) and without them (a script's pipes and files).
class Headless : public ::testing::TestWithParam<platform::HeadlessThreads> {};
using HeadlessDeathTest = Headless;

std::string threads_name(const ::testing::TestParamInfo<platform::HeadlessThreads>& info) {
  return info.param == platform::HeadlessThreads::always ? "WithThreads" : "WithoutThreads";
}

INSTANTIATE_TEST_SUITE_P(Both, Headless,
                         ::testing::Values(platform::HeadlessThreads::always,
                                           platform::HeadlessThreads::never),
                         threads_name);
INSTANTIATE_TEST_SUITE_P(Both, HeadlessDeathTest,
                         ::testing::Values(platform::HeadlessThreads::always,
                                           platform::HeadlessThreads::never),
                         threads_name);

TEST_P(Headless, PipedKeysReachTheFlowThenEndOfInputEndsGetch) {
  redirect::StdinPipe input("ab\r\nПр\x1b");
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys, "", GetParam());
  Drained got;
  const int status = backend->run([&] {
    got = drain(keys);
    return 7;
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(got.keys, (Keys{'a', 'b', 13, 0x8F, 0xE0, 27}));
  EXPECT_EQ(got.reason, platform::CloseReason::input_ended);
}

TEST_P(Headless, NoStandardInputAtAllIsAnEndedInput) {
  const int saved = dup(0);
  close(0);
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys, "", GetParam());
  Drained got;
  backend->run([&] {
    got = drain(keys);
    return 0;
  });
  dup2(saved, 0);
  close(saved);
  EXPECT_TRUE(got.keys.empty());
  EXPECT_EQ(got.reason, platform::CloseReason::input_ended);
}

// Keys typed ahead on an input that stays open are seen by kbhit, and the
// run ends as soon as the flow does, although the input never ends.
TEST_P(Headless, TypedAheadKeysWaitAndAnOpenInputDoesNotHoldTheRun) {
  redirect::StdinPipe input("x", /*keep_open=*/true);
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys, "", GetParam());
  const int status = backend->run([&] {
    for (int i = 0; i < 5000 && !keys.kbhit(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(keys.kbhit());
    EXPECT_EQ(keys.getch(), 'x');
    return 3;
  });
  EXPECT_EQ(status, 3);
  EXPECT_FALSE(keys.exhausted());  // the input never ended
}

// `yes | beatrec`: the reader must not pile up an endless input in memory,
// and must not lose or reorder what it holds back.
TEST_P(Headless, AnEndlessInputIsReadOnlyAsFastAsTheFlowTakesIt) {
  redirect::StdinPipe input("", /*keep_open=*/true);
  constexpr int kTotal = 200'000;
  std::thread writer([fd = input.write_end()] {
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk.push_back(static_cast<char>('a' + i % 26));
    for (int sent = 0; sent < kTotal; sent += 1000) {
      if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return;
    }
  });
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys, "", GetParam());
  size_t most_waiting = 0;
  int wrong = 0;
  backend->run([&] {
    for (int i = 0; i < kTotal; ++i) {
      if (i % 20'000 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        most_waiting = std::max(most_waiting, keys.pending());
      }
      if (keys.getch() != 'a' + i % 1000 % 26) ++wrong;
    }
    return 0;
  });
  writer.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(most_waiting, 0u);
  EXPECT_LE(most_waiting, 4096u + 4096u);  // the limit plus one read's worth
}

TEST(Headless, ConsoleOutputIsUtf8OnStandardOutput) {
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys);
  redirect::Capture out(1);
  backend->console_output("\x8F\xE0\xA8\xA2\xA5\xE2 100%\n");
  backend->console_output("\xF0\xFC");
  EXPECT_EQ(out.text(), "Привет 100%\nЁ№");
}

// `beatrec | head`: a reader of the mirror that goes away must not end the
// run; the output is lost, the flow goes on to its end.
TEST_P(Headless, AVanishedReaderOfStandardOutputDoesNotEndTheRun) {
  redirect::StdinPipe input("");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fds[1], 1);
  close(fds[1]);
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys, "", GetParam());
  const int status = backend->run([&] {
    for (int i = 0; i < 3; ++i) backend->console_output("page\n");
    return 4;
  });
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(status, 4);
}

// A reader of standard output that does not read (a full pipe, a stopped
// terminal) must not hold up the flow: the recording prints its countdown
// between beats. The flow writes far more than a pipe holds; only once it
// has returned does anybody start reading, and then everything arrives.
TEST_P(Headless, AStalledReaderOfStandardOutputDoesNotHoldUpTheFlow) {
  redirect::StdinPipe input("");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fds[1], 1);
  close(fds[1]);
  std::atomic<bool> flow_returned{false};
  std::string received;
  // Starts reading when the flow has returned, or after a time long enough
  // to tell a blocked flow from a free one, so a failure cannot hang.
  std::thread reader([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flow_returned.load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  platform::KeyQueue keys;
  bool returned_before_reading = false;
  {
    auto backend = platform::make_headless_backend(keys, "", GetParam());
    const std::string line(1000, 'x');
    backend->run([&] {
      for (int i = 0; i < 1000; ++i) backend->console_output(line + "\n");
      returned_before_reading = received.empty();
      flow_returned.store(true);
      return 0;
    });
  }
  std::fflush(stdout);
  dup2(saved, 1);  // closes the last write end, so the reader sees the end
  close(saved);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(returned_before_reading);
  EXPECT_EQ(received.size(), 1000u * 1001u);
}

// The threads that this process runs now.
int threads_now() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The programs' choice: a script's pipes and files need no thread, so a
// short run starts none; a terminal at either end gets the reader and the
// writer, which keep a stopped terminal from holding up the flow.
TEST(HeadlessThreadChoice, ThreadsOnlyWhereATerminalIsAtEitherEnd) {
  const auto threads_during_run = [] {
    platform::KeyQueue keys;
    auto backend = platform::make_headless_backend(keys);
    int during = 0;
    backend->run([&] {
      during = threads_now();
      return 0;
    });
    return during - threads_now();
  };
  {
    redirect::StdinPipe input("keys");
    redirect::Capture out(1);
    EXPECT_EQ(threads_during_run(), 0) << "pipes at both ends";
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    redirect::Stdin input(dup(terminal));
    redirect::Capture out(1);
    EXPECT_EQ(threads_during_run(), 2) << "a terminal as standard input";
  }
  {
    redirect::StdinPipe input("keys");
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(terminal, 1);
    const int during = threads_during_run();
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(during, 2) << "a terminal as standard output";
  }
  close(terminal);
  close(master);
}

// A pseudo-terminal as standard input: raw while the flow runs, as it was
// afterwards, whether the flow returns or throws.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    stdin_ = std::make_unique<redirect::Stdin>(slave);
  }
  void TearDown() override {
    stdin_.reset();
    if (master_ >= 0) close(master_);
  }
  static tcflag_t local_flags() {
    termios t{};
    tcgetattr(0, &t);
    return t.c_lflag & (ICANON | ECHO);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int master_ = -1;
  std::unique_ptr<redirect::Stdin> stdin_;
};

TEST_F(Terminal, RawWhileTheFlowRunsAndRestoredOnEveryWayOut) {
  ASSERT_TRUE(isatty(0));
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "flow throws" : "flow returns");
    platform::KeyQueue keys;
    auto backend = platform::make_headless_backend(keys);
    tcflag_t during = ICANON | ECHO;
    int key = -1;
    const auto flow = [&] {
      during = local_flags();
      // Without canonical mode a single key arrives without its line end.
      type("k");
      key = keys.getch();
      if (throws) throw std::runtime_error("flow failed");
      return 0;
    };
    if (throws) {
      EXPECT_THROW(backend->run(flow), std::runtime_error);
    } else {
      EXPECT_EQ(backend->run(flow), 0);
    }
    EXPECT_EQ(during, 0u);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(local_flags(), static_cast<tcflag_t>(ICANON | ECHO));
  }
}

// The first interrupt is a request to close: the flow ends at its wait,
// and the handler is gone again after the run.
TEST_P(Headless, InterruptClosesAndTheHandlerIsRemovedAfterTheRun) {
  redirect::StdinPipe input("", /*keep_open=*/true);
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys, "", GetParam());
  Drained got;
  backend->run([&] {
    std::thread interrupter([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      kill(getpid(), SIGINT);
    });
    got = drain(keys);
    interrupter.join();
    return 0;
  });
  EXPECT_EQ(got.reason, platform::CloseReason::window_closed);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A flow that takes no notice of the first interrupt is ended by the second.
TEST_P(HeadlessDeathTest, SecondInterruptEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        redirect::StdinPipe input("", /*keep_open=*/true);
        platform::KeyQueue keys;
        auto backend = platform::make_headless_backend(keys, "", GetParam());
        backend->run([] {
          for (;;) {
            kill(getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          return 0;
        });
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// A flow blocked where no close reaches it (here: a plain sleep that never
// asks the PC for anything) is ended by the first interrupt once its time
// to end is up, with a line that says so.
TEST_P(HeadlessDeathTest, AFlowBlockedOutsideItsWaitsEndsAfterOneInterrupt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        redirect::StdinPipe input("", /*keep_open=*/true);
        platform::KeyQueue keys;
        auto backend = platform::make_headless_backend(keys, "probe", GetParam());
        ::alarm(20);  // a hang is a failure, not a test that never ends
        backend->run([] {
          kill(getpid(), SIGTERM);
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
          return 0;
        });
      },
      ::testing::KilledBySignal(SIGTERM), "probe: still running 2 s after the interrupt; ending it");
}

// A flow that still has work to finish after the interrupt (saving a
// record, say) is given the time for it.
TEST_P(Headless, AFlowThatEndsSoonAfterTheInterruptIsNotCutShort) {
  redirect::StdinPipe input("", /*keep_open=*/true);
  platform::KeyQueue keys;
  auto backend = platform::make_headless_backend(keys, "", GetParam());
  const int status = backend->run([&] {
    kill(getpid(), SIGINT);
    while (!keys.window_closed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return 7;
  });
  EXPECT_EQ(status, 7);
}

}  // namespace
