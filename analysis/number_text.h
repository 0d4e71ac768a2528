#pragma once
// Doubles as text, the way std::to_chars and std::from_chars do it: the
// shortest text that reads back as the same value, and a whole decimal
// number read exactly. One place for both, so that every table and message
// writes numbers alike, and so that a standard library without these
// functions for doubles (the web page's) gets the same text through printf
// and strtod.

#include <optional>
#include <string>
#include <string_view>

namespace analysis {

// The shortest text that reads back as `value`: fixed notation or with an
// exponent, whichever is shorter (fixed on a tie), as std::to_chars writes it.
std::string shortest_text(double value);
// The same text appended to `out`, with no string of its own on the way:
// a table of many numbers writes each of them so.
void append_shortest_text(std::string& out, double value);

// The same for a whole number below 2^53 in magnitude, written from its
// digits; false, with nothing appended, for any other value. Apart so that
// tests can hold it against the general form.
bool append_whole_number(std::string& out, double value);

// `text` as a decimal number (an optional '-', digits with an optional
// point, an optional exponent) when the whole of it is one; nullopt for
// anything else, and for a value too large or too small for a double.
std::optional<double> parse_decimal(std::string_view text);

// The same through printf and strtod, for a library without those
// functions; shortest_text and parse_decimal use them there. Apart so that
// tests can hold them against the library's.
std::string shortest_text_by_printf(double value);
std::optional<double> parse_decimal_by_strtod(std::string_view text);

}  // namespace analysis
