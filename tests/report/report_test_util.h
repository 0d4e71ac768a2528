#pragma once
// Helpers of the report tests: a temporary folder tree, record files in it,
// an RFC 4180 reader for the tables the report writes, and a run of the
// real program.

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/record_file.h"
#include "analysis/series.h"
#include "report/collect.h"
#include "report/columns.h"
#include "report/csv.h"
#include "report/options.h"
#include "report/output.h"
#include "report/pictures.h"
#include "report/program.h"
#include "report/rows.h"
#include "tests/support/program_run.h"
#include "tests/support/series_fixtures.h"
#include "tests/support/temp_folder.h"

namespace report_test {

namespace fs = std::filesystem;

using testing_support::read_file;
using testing_support::TempFolder;

inline void write_bytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  ASSERT_TRUE(f.good()) << path;
}

inline analysis::Series series_of(const std::vector<int16_t>& values) {
  analysis::Series s;
  for (size_t i = 0; i < values.size() && i < analysis::kIntervals; ++i) s.intervals_ms[i] = values[i];
  return s;
}

using testing_support::series_of_runs;

inline void write_series(const std::string& path, const analysis::Series& series) {
  write_bytes(path, analysis::record_bytes(series));
}

// An RR series of `count` intervals, one a line, from 700 to 899 ms.
inline std::string rr_series_text(long count) {
  std::string text;
  text.reserve(static_cast<size_t>(count) * 4);
  for (long i = 0; i < count; ++i) text += std::to_string(700 + (i * 37) % 200) + "\n";
  return text;
}

// An RFC 4180 table: rows of fields. Fails the test on a malformed table
// (a line end other than CR LF, a stray quote, rows of unequal length).
using Table = std::vector<std::vector<std::string>>;

inline Table parse_csv(const std::string& text) {
  Table table;
  std::vector<std::string> row;
  std::string field;
  size_t i = 0;
  bool row_started = false;
  while (i < text.size()) {
    row_started = true;
    if (text[i] == '"' && field.empty()) {
      ++i;
      for (;;) {
        if (i >= text.size()) {
          ADD_FAILURE() << "unterminated quoted field";
          return table;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(text[i++]);
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r') {
        ADD_FAILURE() << "text after a closing quote at byte " << i;
        return table;
      }
      continue;
    }
    const char c = text[i];
    if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') {
        ADD_FAILURE() << "CR without LF at byte " << i;
        return table;
      }
      row.push_back(std::move(field));
      field.clear();
      table.push_back(std::move(row));
      row.clear();
      row_started = false;
      i += 2;
    } else if (c == '\n' || c == '"') {
      ADD_FAILURE() << "bare " << (c == '\n' ? "LF" : "quote") << " at byte " << i;
      return table;
    } else {
      field.push_back(c);
      ++i;
    }
  }
  if (row_started) ADD_FAILURE() << "last row not ended by CR LF";
  for (const auto& r : table) {
    if (r.size() != table.front().size()) ADD_FAILURE() << "rows of unequal length";
  }
  return table;
}

// The column of a header name, or fails.
inline size_t column(const Table& table, const std::string& name) {
  for (size_t i = 0; i < table.at(0).size(); ++i) {
    if (table[0][i] == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

inline double as_double(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << "not a number: '" << text << "'";
  return value;
}

// The report over some paths, run in-process.
struct Report {
  int status = -1;
  std::string csv;
  std::string err;
  Table table;
};

inline Report run_report(const std::vector<std::string>& args) {
  Report r;
  const base::Result<report::Options> parsed = report::parse_options(args);
  if (!parsed.ok()) {
    ADD_FAILURE() << "usage error: " << parsed.error().text;
    return r;
  }
  std::ostringstream out;
  std::ostringstream err;
  r.status = report::tabulate(parsed.value(), out, err);
  r.csv = out.str();
  r.err = err.str();
  r.table = parse_csv(r.csv);
  return r;
}

// The paths column, without the header.
inline std::vector<std::string> paths_of(const Table& table) {
  std::vector<std::string> paths;
  for (size_t i = 1; i < table.size(); ++i) paths.push_back(table[i][0]);
  return paths;
}

// The real program, run in `dir` with stdout and stderr caught.
using BinaryRun = testing_support::Finished;

inline std::string binary() { return BEAT_BINARY_DIR "/report/beatreport"; }

inline BinaryRun run_binary(const std::vector<std::string>& args, const TempFolder& dir) {
  return testing_support::run_program(binary(), args, dir.path().string(), "");
}

// How run_launched starts the real program.
struct Launch {
  std::string stdin_path = "/dev/null";         // opened as standard input
  bool stdin_closed = false;                    // or no standard input at all
  long data_megabytes = 0;                      // a limit on its data memory, 0 for none
  std::optional<std::pair<uid_t, gid_t>> user;  // another user to run as
  testing_support::Environment env;             // variables set on top of the test's own
};

// The real program, run in `dir` as `how` says, its standard output and
// error caught. Status 126 means that it could not be started so (the
// user cannot enter the folder, say).
inline BinaryRun run_launched(const std::vector<std::string>& args, const TempFolder& dir,
                              const Launch& how) {
  const TempFolder files("beat-launch");
  ::chmod(files.path().c_str(), 0777);
  const std::string out = files / "stdout", err = files / "stderr";
  std::vector<std::string> all{binary()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
    if (how.stdin_closed) {
      ::close(0);
    } else {
      ::dup2(::open(how.stdin_path.c_str(), O_RDONLY), 0);
    }
    if (how.user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(how.user->second) != 0 || ::setuid(how.user->first) != 0)) {
      ::_exit(126);
    }
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : how.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (how.data_megabytes > 0) {
      const rlim_t bytes = static_cast<rlim_t>(how.data_megabytes) << 20;
      const rlimit limit{bytes, bytes};
      ::setrlimit(RLIMIT_DATA, &limit);
    }
    ::alarm(120);
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  BinaryRun r;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

}  // namespace report_test
