#pragma once
// Lines on standard error. Each starts with the program's name and a colon
// ("NAME: ..."), so that a log that several programs write to tells them
// apart, and each shows the names of files safely: a name may hold a line
// break, a control character of the terminal or bytes that are not UTF-8,
// and written out raw it could forge a second line of the log, move the
// terminal's cursor or leave the rest of the line garbled.

#include <string>
#include <string_view>

namespace platform {

// The text with what a terminal would not show as itself written as an
// escape: "\n", "\r", "\t", and "\xNN" for every other control byte and for
// each byte that is not part of a whole UTF-8 character. Characters that
// print, Cyrillic included, are kept as they are.
std::string printable(std::string_view text);

// A file's name for a line of text: printable(), with each backslash
// doubled, so that "\\n" is a backslash and an n in the name and "\n" a
// line break.
std::string printable_name(std::string_view name);

// "program: message" and a line break on standard error, the message made
// printable. Standard output is flushed first, so that the two keep their
// order where both go to one terminal or file.
void say(std::string_view program, std::string_view message);

}  // namespace platform
