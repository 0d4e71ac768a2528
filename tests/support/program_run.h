#pragma once
// A built program run the way a script runs it: its standard input from a
// string (then its end), its standard output and error caught in files, so
// that no pipe can fill up and stall it, and its exit status.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace testing_support {

struct Finished {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `program` with `args` in the folder `folder`, with the variables of
// `env` set on top of the test's own environment. The output files are kept
// out of `folder`, so that the program finds there only what the test put
// there. A program still running after two minutes is ended by SIGALRM, and
// the test fails instead of hanging. With `stdout_fd`, standard output goes
// there instead (a full device, a pipe nobody reads), and `out` stays empty.
inline Finished run_program(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder, const std::string& input, const Environment& env = {},
                            int stdout_fd = -1) {
  const TempFolder files("beat-run");
  const std::string in = files / "stdin", out = files / "stdout", err = files / "stderr";
  write_file(in, input);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(::open(in.c_str(), O_RDONLY), 0);
    ::dup2(stdout_fd >= 0 ? stdout_fd : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::alarm(120);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Finished f;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  f.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  f.out = read_file(out);
  f.err = read_file(err);
  return f;
}

}  // namespace testing_support
