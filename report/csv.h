#pragma once
// The table as CSV text: the header, the rows and the fields and numbers
// in them.

#include <string>
#include <string_view>

#include "report/rows.h"

namespace report {

// How the CSV is written: RFC 4180 (",", decimal points), or for Excel in
// a locale whose decimal separator is a comma (a UTF-8 byte order mark,
// ";" between fields, decimal commas).
enum class CsvStyle { rfc4180, excel };
// The header row, CR LF ended.
void append_header(std::string& out, CsvStyle style = CsvStyle::rfc4180);
// One row, CR LF ended.
void append_row(std::string& out, const Row& row, CsvStyle style = CsvStyle::rfc4180);
// A text cell's text as the CSV table holds it: UTF-8 throughout, each byte
// that is not part of a UTF-8 character written as "\xNN"; and with a
// leading "'" when it starts with "=", "+", "-" or "@" (and is more than
// that character), so that a spreadsheet shows it rather than running it.
std::string cell_text(std::string_view text);
// Whether a text is a table that this program wrote: it starts with the
// header row's first columns.
bool is_own_table(std::string_view text);
// A field as RFC 4180 writes it: in double quotes, with each quote doubled,
// when it holds the separator, a quote, CR or LF; as it is otherwise.
void append_field(std::string& out, std::string_view text, CsvStyle style = CsvStyle::rfc4180);
// The shortest decimal text that reads back as the same double.
void append_number(std::string& out, double value, CsvStyle style = CsvStyle::rfc4180);

}  // namespace report
