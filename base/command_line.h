#pragma once
// The one parser of the programs' command lines. Each program declares its
// options in a table of `Option`s; the same table is parsed and printed as
// the help, so that an option cannot be understood without being listed,
// nor listed without being understood.
//
// An option has a long form (--name) and may have a short one (-x). One
// that takes a value takes it as --name=value or as the next argument
// (--name value), and in the short form right after the letter or as the
// next argument (-j4, -j 4). An optional value is only ever given after
// "=" (--records, --records=DIR), so that the next argument is never taken
// for it by surprise. A program that takes operands (the report's PATHs)
// takes them anywhere among the options, and every argument after "--".
// The first argument that cannot be used ends the parse with one line that
// names it; the last of a repeated option wins.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// The exit status of a command line that cannot be used, in every program.
inline constexpr int kUsageStatus = 2;

struct Option {
  enum class Value { none, required, optional };
  std::string name;  // the long form, without the two dashes
  char letter = 0;   // the short form's letter, 0 for none
  Value value = Value::none;
  std::string value_name{};  // what the help calls the value: "DIR", "window|headless"
  std::string help{};        // the help's text of the option, its lines joined by '\n'
  // Takes the option: the value as typed, or nothing for an option that
  // takes none or whose optional value was left out. The error's text is
  // the whole line on what is wrong with the value. An option without a
  // `take` is listed in the help only: it is a command line of its own
  // that the program reads before the parse (beatrec --list-sensors), and
  // the parse does not know it.
  std::function<Result<void>(const std::optional<std::string>& value)> take{};
};

// An option that takes no value and sets `into` when it is given.
Option flag(std::string name, char letter, std::string help, bool& into);

struct CommandLine {
  std::vector<Option> options;
  // Whether the program takes operands. One that takes none refuses an
  // argument that is no option, and "--" with it.
  bool operands = false;
  // The two ways of wording a mistake that the programs have always used.
  // With `value_hint`, the line on a missing value shows the form that
  // gives one ("option '--clock' needs a value: --clock=...").
  bool value_hint = false;
  // With `unknown_as_typed`, an unknown option is named as typed, its
  // value included, and so is an option that takes no value given one
  // after "=" ("unknown option '--rr=1'"); without it the unknown option
  // is named up to its "=", and an option that takes no value given one
  // says so ("option '--help' takes no value").
  bool unknown_as_typed = false;
};

// Parses `args` (the arguments after the program's name) by `line`: each
// option's `take` is called in the order of the arguments, and the
// operands are returned in their order. The error is one line, without
// the program's name.
Result<std::vector<std::string>> parse_command_line(const CommandLine& line,
                                                    const std::vector<std::string>& args);

// How the help lays out its table of options.
struct HelpLayout {
  size_t text_column;  // where the text of each option starts, and its further lines
  // Whether an option without a short form leaves room for one, so that the
  // long forms stand in one column ("  -r, --recursive" over "      --rr").
  bool short_slot = false;
  // What joins a long form to its value's name: '=' ("--scale=N") or ' '
  // ("--window N").
  char value_joiner = '=';
};

// The help's lines of `options`, one or more per option, in their order.
std::string options_help(const std::vector<Option>& options, const HelpLayout& layout);

// The line on a value that an option cannot use: "invalid value 'tty' for
// --display (expected window or headless)".
Error invalid_value(std::string_view name, std::string_view value, std::string_view expected);

// How a usage error ends its one line: where to read the options.
std::string see_help(std::string_view program);

// A whole number in [lo, hi] as an option's value, written in decimal (or
// in hex after 0x when `allow_hex`), with nothing before or after it; the
// one number parser of every program's options.
std::optional<long> parse_number(std::string_view text, long lo, long hi, bool allow_hex = false);

}  // namespace base
