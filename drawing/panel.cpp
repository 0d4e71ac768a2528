// The index panel: the indices in text columns 65..80 of rows 3..11 of the
// result screen. When the intervals add up to 0 there is no heart rate, and
// the heart-rate line shows dashes.

#include "drawing/panel.h"

#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "platform/text/format.h"

namespace drawing {

using analysis::Indices;

namespace {

constexpr int kPanelLeft = 65;
constexpr int kPanelRight = 80;

// One line of the panel: its row, its format and the value it shows.
// A line without a value is written as its format alone.
struct PanelLine {
  int row;
  const std::string* format;
  double value;
  bool has_value;
};

struct PanelFormats {
  // "%\n" after the AMo value is no conversion, so the formatted output
  // writes it as the per-cent sign and the line end.
  std::string amo = platform::cp866("АМо: %5.1f %\n");
  std::string mo = platform::cp866("Мо: %5.3f сек\n");
  std::string dx = platform::cp866("dх: %5.3f сек\n");  // Latin d, Cyrillic х
  std::string ivr = platform::cp866("ИВР: %5.1f\n");
  std::string papr = platform::cp866("ПАПР: %5.1f\n");
  std::string vpr = platform::cp866("ВПР: %5.1f\n");
  std::string in = platform::cp866("ИН: %5.1f\n");
  std::string heart_rate = platform::cp866("ЧСС %5.1f уд/мин\n");
  // Without a rate the four dashes stand right-aligned in the value's
  // five-character field, where an ordinary rate such as " 75.1" has its
  // four characters, so the unit keeps its column.
  std::string no_rate = platform::cp866("ЧСС  ---- уд/мин\n");
};

const PanelFormats& formats() {
  static const PanelFormats f;
  return f;
}

std::vector<PanelLine> lines_of(const Indices& x) {
  const PanelFormats& f = formats();
  std::vector<PanelLine> lines = {
      {3, &f.amo, x.amo, true},   {4, &f.mo, x.mo, true},   {5, &f.dx, x.dx, true}, {6, &f.ivr, x.ivr, true},
      {7, &f.papr, x.papr, true}, {8, &f.vpr, x.vpr, true}, {9, &f.in, x.in, true},
  };
  if (x.has_rate()) {
    lines.push_back({11, &f.heart_rate, x.heart_rate_bpm, true});
  } else {
    lines.push_back({11, &f.no_rate, 0, false});
  }
  return lines;
}

}  // namespace

std::vector<std::pair<int, std::string>> panel_lines(const Indices& indices) {
  std::vector<std::pair<int, std::string>> out;
  for (const PanelLine& l : lines_of(indices)) {
    out.emplace_back(l.row,
                     l.has_value ? platform::formatf(*l.format, l.value) : platform::formatf(*l.format));
  }
  return out;
}

void write_panel(platform::Pc& pc, const Indices& indices) {
  for (const PanelLine& l : lines_of(indices)) {
    pc.window(kPanelLeft, l.row, kPanelRight, l.row);
    if (l.has_value) {
      pc.printf(*l.format, l.value);
    } else {
      pc.printf(*l.format);
    }
  }
}

}  // namespace drawing
