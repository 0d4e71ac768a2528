// The table as an xlsx workbook, written by libxlsxwriter.
//
// The cells are those of the CSV table: a number is a number cell, holding
// the double that the analysis computed, so a spreadsheet in any locale
// shows and sums it as a number; text is text. Rows are written in order
// and the library keeps only one row in memory. Column widths are set at
// the end from the longest text of each column, within bounds, and the
// header row stays in view when scrolling.

#include "report/workbook.h"

#include <xlsxwriter.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/number_text.h"
#include "platform/text/message.h"
#include "report/columns.h"

namespace report {

namespace {

// Widths in characters: a column is at least as wide as its header and
// never so wide that a long path or note hides the rest of the table.
constexpr double kMinWidth = 8;
constexpr double kMaxWidth = 60;

size_t number_width(double v) {
  // A spreadsheet shows at most about 11 significant digits in a cell.
  return std::min<size_t>(analysis::shortest_text(v).size(), 12);
}

// Standard error sent to /dev/null for as long as it lives. The library
// prints its own lines on failure, which name the temporary folder and
// not always the reason; the program says the failure itself, in one
// line. Only the calling thread writes to standard error meanwhile.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// The reason of a failed close: the system's, which the library leaves in
// errno (a full disk, a folder that vanished), else the library's own.
base::Error close_reason(lxw_error error, int system_error) {
  if (system_error != 0 && (error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE ||
                            error == LXW_ERROR_ZIP_FILE_OPERATION || error == LXW_ERROR_ZIP_FILE_ADD ||
                            error == LXW_ERROR_ZIP_CLOSE || error == LXW_ERROR_READING_TMPFILE)) {
    return base::Error::from_errno(system_error);
  }
  return base::Error::from_text(lxw_strerror(error));
}

}  // namespace

struct Workbook::Impl {
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* header = nullptr;
  lxw_format* error_text = nullptr;  // the cells of an error row
  lxw_row_t next_row = 0;
  std::vector<size_t> widths;
  std::vector<Cell> cells;  // of the row being written
  std::string scratch;
  lxw_error first_error = LXW_NO_ERROR;

  void note(lxw_error e) {
    if (first_error == LXW_NO_ERROR) first_error = e;
  }
};

Workbook::Workbook(const std::string& path, const std::string& scratch) : impl_(new Impl) {
  impl_->scratch = scratch;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = impl_->scratch.data();
  // The sheet's temporary file is made here too, with a line of the
  // library's own should it fail.
  const QuietStderr quiet;
  impl_->book = workbook_new_opt(path.c_str(), &options);
  if (!impl_->book) return;
  impl_->sheet = workbook_add_worksheet(impl_->book, "beatreport");
  impl_->header = workbook_add_format(impl_->book);
  format_set_bold(impl_->header);
  format_set_bottom(impl_->header, LXW_BORDER_THIN);
  impl_->error_text = workbook_add_format(impl_->book);
  format_set_bg_color(impl_->error_text, 0xFFC7CE);  // light red, the usual mark of a bad cell
  format_set_font_color(impl_->error_text, 0x9C0006);
  if (!impl_->sheet) return;
  const std::span<const Column> names = columns();
  impl_->widths.resize(names.size());
  for (size_t c = 0; c < names.size(); ++c) {
    const std::string name(names[c].name);
    impl_->note(
        worksheet_write_string(impl_->sheet, 0, static_cast<lxw_col_t>(c), name.c_str(), impl_->header));
    impl_->widths[c] = name.size();
  }
  worksheet_freeze_panes(impl_->sheet, 1, 0);
  impl_->next_row = 1;
}

Workbook::~Workbook() {
  if (impl_->book) {  // only after a failure: close() clears it
    const QuietStderr quiet;
    workbook_close(impl_->book);
  }
  delete impl_;
}

void Workbook::add(const Row& row) {
  if (!impl_->sheet) return;
  std::vector<Cell>& cs = impl_->cells;
  cells(row, cs);
  lxw_format* format = row.error.empty() ? nullptr : impl_->error_text;
  const lxw_row_t r = impl_->next_row++;
  for (size_t c = 0; c < cs.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c);
    const Cell& cell = cs[c];
    switch (cell.kind) {
      case Cell::Kind::number:
        impl_->note(worksheet_write_number(impl_->sheet, r, col, cell.number, format));
        impl_->widths[c] = std::max(impl_->widths[c], number_width(cell.number));
        break;
      case Cell::Kind::text: {
        // The sheet is XML, which takes neither control characters nor
        // bytes that are not UTF-8 (a file name may hold both): they are
        // shown as escapes, as on standard error.
        const std::string text = platform::printable(cell.text);
        impl_->note(worksheet_write_string(impl_->sheet, r, col, text.c_str(), format));
        impl_->widths[c] = std::max(impl_->widths[c], text.size());
        break;
      }
      case Cell::Kind::empty:
        if (format) impl_->note(worksheet_write_blank(impl_->sheet, r, col, format));
        break;
    }
  }
}

base::Result<void> Workbook::close() {
  if (!impl_->book) return base::Error::from_text("cannot start the workbook");
  if (!impl_->sheet) impl_->note(LXW_ERROR_MEMORY_MALLOC_FAILED);
  for (size_t c = 0; c < impl_->widths.size(); ++c) {
    const double width = std::clamp(static_cast<double>(impl_->widths[c]) + 2, kMinWidth, kMaxWidth);
    impl_->note(worksheet_set_column(impl_->sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                     width, nullptr));
  }
  lxw_error closed;
  int system_error;
  {
    const QuietStderr quiet;
    errno = 0;
    closed = workbook_close(impl_->book);
    system_error = errno;
  }
  impl_->book = nullptr;
  if (impl_->first_error != LXW_NO_ERROR) return base::Error::from_text(lxw_strerror(impl_->first_error));
  if (closed != LXW_NO_ERROR) return close_reason(closed, system_error);
  return {};
}

}  // namespace report
