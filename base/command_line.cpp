/*
 * Turns the arguments into calls of the options' `take` functions, and the same option table into
 * the help text. The parse walks the arguments with one cursor: operands are collected, and
 * anything else goes to the long or short form, which finds the option and may move the cursor on
 * to consume its value. The value then goes straight to `take`, so options before a bad argument
 * have already had their effect when the error returns. A `take` can check its value with the
 * number parser and word a refusal with the helper for invalid values.
 */
#include "base/command_line.h"

#include <algorithm>
#include <charconv>

namespace base {

namespace {

using Value = Option::Value;

const Option* by_name(const CommandLine& line, std::string_view name) {
  const auto found = std::find_if(line.options.begin(), line.options.end(),
                                  [name](const Option& o) { return o.take && o.name == name; });
  // The pointer leads into `line.options`, so it holds only while that table lives unchanged.
  return found == line.options.end() ? nullptr : &*found;
}

const Option* by_letter(const CommandLine& line, char letter) {
  const auto found = std::find_if(line.options.begin(), line.options.end(),
                                  [letter](const Option& o) { return o.take && o.letter == letter; });
  return found == line.options.end() ? nullptr : &*found;
}

Error unknown(std::string_view shown) {
  return Error::from_text("unknown option '" + std::string(shown) + "'");
}

// The arguments, and where the parse is in them.
struct Cursor {
  const std::vector<std::string>& args;
  size_t at = 0;
  bool more() const { return at + 1 < args.size(); }
  // Moves the cursor onto the value, so the parse loop's own increment then steps past it. Call it
  // only after more() returned true.
  const std::string& next() { return args[++at]; }
};

// The option that the argument at the cursor names, and its value.
struct Named {
  const Option* option = nullptr;
  std::optional<std::string> value;
};

// `typed` is the argument as given, so for "-j" the hint still shows the long form: "option '-j'
// needs a value: --jobs=...".
Error needs_value(const CommandLine& line, const std::string& typed, const Option& option) {
  return Error::from_text("option '" + typed + "' needs a value" +
                          (line.value_hint ? ": --" + option.name + "=..." : ""));
}

// "--name", "--name=value" or "--name value".
Result<Named> long_form(const CommandLine& line, Cursor& cursor) {
  const std::string& arg = cursor.args[cursor.at];
  const size_t eq = arg.find('=');
  // For "--scale=4" the "=" is at 7, so 5 characters from position 2 give "scale". A value may
  // itself hold "=", since only the first one splits.
  const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  Named named{by_name(line, name), std::nullopt};
  if (named.option == nullptr) return unknown(line.unknown_as_typed ? arg : "--" + name);
  if (eq != std::string::npos) {
    if (named.option->value == Value::none) {
      if (line.unknown_as_typed) return unknown(arg);
      return Error::from_text("option '--" + name + "' takes no value");
    }
    // "--name=" gives an empty string, which `take` can tell from a value left out.
    named.value = arg.substr(eq + 1);
  } else if (named.option->value == Value::required) {
    // The next argument is taken whatever it looks like, even one that starts with a dash.
    if (!cursor.more()) return needs_value(line, arg, *named.option);
    named.value = cursor.next();
  }
  return named;
}

// "-x", "-xvalue" or "-x value"; a letter that takes no value stands alone.
Result<Named> short_form(const CommandLine& line, Cursor& cursor) {
  const std::string& arg = cursor.args[cursor.at];
  Named named{by_letter(line, arg[1]), std::nullopt};
  if (named.option == nullptr) return unknown(arg);
  if (named.option->value == Value::none) {
    // Letters can't be bundled: "-ab" is refused whole if "a" takes no value.
    if (arg.size() != 2) return unknown(arg);
  } else if (arg.size() > 2) {
    named.value = arg.substr(2);
  } else {
    if (!cursor.more()) return needs_value(line, arg, *named.option);
    named.value = cursor.next();
  }
  return named;
}

}  // namespace

// The option keeps a reference to `into`, which must outlive it.
Option flag(std::string name, char letter, std::string help, bool& into) {
  return {.name = std::move(name), .letter = letter, .help = std::move(help), .take = [&into](const auto&) {
            into = true;
            return Result<void>();
          }};
}

Result<std::vector<std::string>> parse_command_line(const CommandLine& line,
                                                    const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  bool only_operands = false;
  for (Cursor cursor{args}; cursor.at < args.size(); ++cursor.at) {
    const std::string& arg = args[cursor.at];
    // An empty argument and a lone "-" count as operands. Once "--" has been seen, so does a
    // second "--".
    const bool is_operand = only_operands || arg.size() < 2 || arg[0] != '-';
    if (is_operand || (arg == "--" && line.operands)) {
      if (!line.operands) return Error::from_text("unexpected argument '" + arg + "'");
      if (is_operand) {
        operands.push_back(arg);
      } else {
        only_operands = true;
      }
      continue;
    }
    // Without operands "--" gets here too, and fails as an unknown option with an empty name.
    Result<Named> named = arg[1] == '-' ? long_form(line, cursor) : short_form(line, cursor);
    if (!named.ok()) return named.error();
    // The lookups skip options without a `take`, so this never calls an empty function.
    if (const Result<void> taken = named.value().option->take(named.value().value); !taken.ok()) {
      return taken.error();
    }
  }
  return operands;
}

std::string options_help(const std::vector<Option>& options, const HelpLayout& layout) {
  std::string text;
  for (const Option& o : options) {
    std::string form = "  ";
    if (o.letter != 0) {
      form += std::string{'-', o.letter, ',', ' '};
    } else if (layout.short_slot) {
      form += "    ";
    }
    form += "--" + o.name;
    if (o.value == Value::required) form += layout.value_joiner + o.value_name;
    if (o.value == Value::optional) form += "[=" + o.value_name + "]";
    // At least two blanks between the form and its text, even where a long
    // form reaches past the column.
    form.resize(std::max(form.size() + 2, layout.text_column), ' ');
    // Further lines start at the text column even when a long form pushed the first line's text
    // beyond it.
    const std::string indent(layout.text_column, ' ');
    text += form;
    // With `<=`, an empty help text still ends its line with a newline.
    for (size_t start = 0; start <= o.help.size();) {
      const size_t end = std::min(o.help.find('\n', start), o.help.size());
      text += (start == 0 ? "" : indent) + o.help.substr(start, end - start) + "\n";
      start = end + 1;
    }
  }
  return text;
}

Error invalid_value(std::string_view name, std::string_view value, std::string_view expected) {
  return Error::from_text("invalid value '" + std::string(value) + "' for --" + std::string(name) +
                          " (expected " + std::string(expected) + ")");
}

std::string see_help(std::string_view program) { return " (see '" + std::string(program) + " --help')"; }

std::optional<long> parse_number(std::string_view text, long lo, long hi, bool allow_hex) {
  int base = 10;
  // A bare "0x" is too short for the prefix; read as decimal, it fails at the "x".
  if (allow_hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Refuses a number too large for `long`, and one with text after it: "12k" stops at the "k",
  // short of the end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

}  // namespace base
