// The one parser of the programs' command lines: the forms an option is
// given in, the end of the options, and the one line on each mistake, in
// both of the programs' wordings.

#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::Option;
using Value = Option::Value;

// What a parse of the little table below leaves.
struct Outcome {
  std::vector<std::string> taken;  // "name=value" or "name" for each option, in order
  std::vector<std::string> operands;
  std::string error;  // empty when the parse succeeded
};

Outcome parse(const std::vector<std::string>& args, bool operands, bool value_hint, bool unknown_as_typed) {
  Outcome outcome;
  const auto keep = [&outcome](std::string name) {
    return [&outcome, name](const std::optional<std::string>& value) -> base::Result<void> {
      if (value && *value == "bad") return base::invalid_value(name, *value, "anything but bad");
      outcome.taken.push_back(value ? name + "=" + *value : name);
      return {};
    };
  };
  const base::CommandLine line{
      .options = {{.name = "jobs", .letter = 'j', .value = Value::required, .take = keep("jobs")},
                  {.name = "quiet", .letter = 'q', .take = keep("quiet")},
                  {.name = "records", .value = Value::optional, .take = keep("records")},
                  {.name = "list", .help = "read before the parse"}},
      .operands = operands,
      .value_hint = value_hint,
      .unknown_as_typed = unknown_as_typed};
  const base::Result<std::vector<std::string>> parsed = base::parse_command_line(line, args);
  if (parsed.ok()) {
    outcome.operands = parsed.value();
  } else {
    outcome.error = parsed.error().text;
  }
  return outcome;
}

TEST(CommandLine, EveryFormOfAnOptionTakesTheSameValue) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> taken;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{"--jobs=4"}, {"jobs=4"}, {}},
      {{"--jobs", "4"}, {"jobs=4"}, {}},
      {{"-j4"}, {"jobs=4"}, {}},
      {{"-j", "4"}, {"jobs=4"}, {}},
      // A value may look like an option or be empty; it is still the value.
      {{"--jobs", "--quiet"}, {"jobs=--quiet"}, {}},
      {{"--jobs="}, {"jobs="}, {}},
      {{"-j", "-"}, {"jobs=-"}, {}},
      {{"-q", "--quiet"}, {"quiet", "quiet"}, {}},
      // An optional value is only ever given after "=".
      {{"--records"}, {"records"}, {}},
      {{"--records=DIR"}, {"records=DIR"}, {}},
      {{"--records", "DIR"}, {"records"}, {"DIR"}},
      // A repeated option is taken each time, so that the last one wins.
      {{"--jobs=2", "-j3"}, {"jobs=2", "jobs=3"}, {}},
      // Operands stand anywhere; "-" is one, and after "--" everything is.
      {{"a", "-q", "-", "b"}, {"quiet"}, {"a", "-", "b"}},
      {{"-q", "--", "-j", "--quiet", "--"}, {"quiet"}, {"-j", "--quiet", "--"}},
      {{""}, {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome outcome = parse(c.args, /*operands=*/true, false, false);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.taken, c.taken);
    EXPECT_EQ(outcome.operands, c.operands);
  }
}

TEST(CommandLine, EachMistakeIsOneLineInEitherWording) {
  struct Case {
    std::vector<std::string> args;
    const char* plain;     // a program without operands, named up to "=", with the hint
    const char* as_typed;  // a program with operands, named as typed, without the hint
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'", "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'", "unknown option '--bogus=1'"},
      {{"-x"}, "unknown option '-x'", "unknown option '-x'"},
      {{"-qj"}, "unknown option '-qj'", "unknown option '-qj'"},
      {{"--quiet=yes"}, "option '--quiet' takes no value", "unknown option '--quiet=yes'"},
      {{"--jobs"}, "option '--jobs' needs a value: --jobs=...", "option '--jobs' needs a value"},
      {{"-q", "-j"}, "option '-j' needs a value: --jobs=...", "option '-j' needs a value"},
      {{"--jobs=bad"},
       "invalid value 'bad' for --jobs (expected anything but bad)",
       "invalid value 'bad' for --jobs (expected anything but bad)"},
      // Listed in the help only: the program reads it before the parse.
      {{"--list"}, "unknown option '--list'", "unknown option '--list'"},
      // Only a program with operands takes them, and "--" with them.
      {{"file"}, "unexpected argument 'file'", nullptr},
      {{"-"}, "unexpected argument '-'", nullptr},
      {{"--"}, "unknown option '--'", nullptr},
      // The first mistake is the one told.
      {{"--bogus", "-x"}, "unknown option '--bogus'", "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(parse(c.args, false, /*value_hint=*/true, false).error, c.plain);
    if (c.as_typed != nullptr) {
      EXPECT_EQ(parse(c.args, true, false, /*unknown_as_typed=*/true).error, c.as_typed);
    }
  }
}

TEST(CommandLine, HelpListsEveryOptionInEitherLayout) {
  const std::vector<Option> options = {
      {.name = "recursive", .letter = 'r', .help = "search below\nevery folder"},
      {.name = "window", .value = Value::required, .value_name = "N|all", .help = "intervals"},
      {.name = "records", .value = Value::optional, .value_name = "DIR", .help = "save there"},
      {.name = "a-very-long-option",
       .value = Value::required,
       .value_name = "VALUE",
       .help = "still two blanks"}};
  EXPECT_EQ(base::options_help(options, {.text_column = 16, .short_slot = true, .value_joiner = ' '}),
            "  -r, --recursive  search below\n"
            "                every folder\n"
            "      --window N|all  intervals\n"
            "      --records[=DIR]  save there\n"
            "      --a-very-long-option VALUE  still two blanks\n");
  EXPECT_EQ(base::options_help(options, {.text_column = 24}),
            "  -r, --recursive       search below\n"
            "                        every folder\n"
            "  --window=N|all        intervals\n"
            "  --records[=DIR]       save there\n"
            "  --a-very-long-option=VALUE  still two blanks\n");
}

TEST(CommandLine, NumbersAreWholeAndInRange) {
  EXPECT_EQ(base::parse_number("16", 1, 16), 16);
  EXPECT_EQ(base::parse_number("0x379", 0, 0xFFFF, true), 0x379);
  for (const char* bad : {"", "17", "0", "2x", " 2", "-1", "0x10", "99999999999999999999"}) {
    EXPECT_EQ(base::parse_number(bad, 1, 16), std::nullopt) << bad;
  }
}

}  // namespace
