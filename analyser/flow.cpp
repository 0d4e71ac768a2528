// The analyser's run, straight through: the start-up screen and the two
// answers, the record path composed from them, the record loaded, the result
// screen, and the wait for ESC.
//
// One case is settled here that the lab's program left to chance: a record
// file that cannot be opened. Showing the analysis of a series of zeros
// would look like a result, so the analyser says on the screen which file it
// looked for (as typed and as found on this computer), waits for a key and
// ends with status kRecordUnreadable.

#include "analyser/flow.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "analyser/paths.h"
#include "drawing/result_screen.h"
#include "base/names.h"
#include "platform/host/options.h"
#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "platform/text/message.h"
#include "records/record_files.h"

namespace analyser {

namespace {

constexpr int kLastColumn = 79;  // the longest line that leaves the cursor on its row

// A path line, indented like the other lines where it leaves room.
void print_path_line(platform::Pc& pc, const std::string& cp866_path) {
  const int room = kLastColumn - static_cast<int>(cp866_path.size());
  pc.printf("%s%s\n", std::string(static_cast<size_t>(std::clamp(room, 0, 5)), ' '), cp866_path);
}

// Why a record could not be read, for the screen: in Russian as the rest
// of it, with the system's own words after it, which are what one would
// search for. `code` is the system's error number, 0 for a path that is no
// regular file.
std::string reason_on_screen(int code, const std::string& system_text) {
  const char* russian = nullptr;
  switch (code) {
    case 0: russian = "это не обычный файл"; break;
    case EACCES:
    case EPERM: russian = "нет доступа"; break;
    case EISDIR: russian = "это каталог"; break;
    case ELOOP: russian = "символические ссылки ведут по кругу"; break;
    case ENAMETOOLONG: russian = "слишком длинное имя"; break;
    case EIO: russian = "ошибка чтения"; break;
    default: return system_text;
  }
  return std::string(russian) + " (" + system_text + ")";
}

// The program puts "Vexa" before the file answer and ".dat" after it, so an
// answer of a whole record name looks for VexaVexa1.dat.dat. When the answer
// begins with "vexa" or ends in ".dat", in any letter case, this is the
// number left once they are taken off (empty if nothing is), to show in
// the hint; otherwise nothing. The lookup itself keeps the answer as typed.
std::optional<std::string> number_in_record_name(std::string_view answer) {
  const size_t first = answer.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  answer = answer.substr(first, answer.find_last_not_of(' ') + 1 - first);
  const std::string lower = base::ascii_lower(answer);
  const std::string stem = base::ascii_lower(analysis::kRecordStem);
  const std::string extension = base::ascii_lower(analysis::kRecordExtension);
  const bool has_stem = lower.compare(0, stem.size(), stem) == 0;
  const bool has_extension = lower.size() >= extension.size() &&
                             lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0;
  if (!has_stem && !has_extension) return std::nullopt;
  if (has_stem) answer.remove_prefix(stem.size());
  if (has_extension && answer.size() >= extension.size()) answer.remove_suffix(extension.size());
  return std::string(answer);
}

// Only a file that is not there is "not found"; a folder that may not be
// entered, say, hides a file that may well exist.
bool is_missing(const base::Error& why) { return why.code == ENOENT || why.code == ENOTDIR; }

// The number to suggest when a record is missing because its file answer
// was a whole record name; nothing otherwise.
std::optional<std::string> hint_number(const State& state, const base::Error& why) {
  return is_missing(why) ? number_in_record_name(state.number_typed) : std::nullopt;
}

void show_unreadable(platform::Pc& pc, const State& state, const base::Error& why) {
  const bool missing = is_missing(why);

  pc.cleardevice();
  pc.window(1, 9, 80, 9);
  pc.printf(missing ? platform::cp866("     Файл записи не найден:\n")
                    : platform::cp866("     Файл записи не удалось прочитать:\n"));
  pc.printf("\n");
  print_path_line(pc, state.dos_path);
  pc.printf("\n");
  pc.printf(platform::cp866("     На этом компьютере это файл\n"));
  // The host path may be long; then it is shown in pieces of whole rows,
  // and cut after six of them.
  const std::string host = platform::cp866(state.host);
  constexpr size_t kMaxRows = 6;
  if (host.size() <= static_cast<size_t>(kLastColumn)) {
    print_path_line(pc, host);
  } else {
    for (size_t start = 0, rows = 0; start < host.size() && rows < kMaxRows; start += kLastColumn, ++rows) {
      std::string piece = host.substr(start, kLastColumn);
      if (rows + 1 == kMaxRows && start + kLastColumn < host.size()) {
        piece.replace(piece.size() - 3, 3, "...");
      }
      pc.printf("%s\n", piece);
    }
  }
  if (!missing) {
    pc.printf("\n");
    print_path_line(pc, platform::cp866("Причина: " + reason_on_screen(why.code, why.text)));
  }
  if (const std::optional<std::string> number = hint_number(state, why)) {
    // The number is CP866 already, as typed.
    pc.printf("\n");
    print_path_line(pc, platform::cp866(number->empty() ? "Введите только номер записи, без Vexa и .dat"
                                                        : "Введите только номер записи, без Vexa и .dat: ") +
                            *number);
  }
  pc.printf("\n");
  pc.printf(platform::cp866("     Нажмите любую клавишу\n"));
}

}  // namespace

std::string record_path(const std::string& folder, const std::string& number) {
  return platform::formatf("c:\\vexa\\%s\\%s%s%s", folder, std::string(analysis::kRecordStem), number,
                           std::string(analysis::kRecordExtension));
}

int run_flow(platform::Pc& pc, const std::string& drive_c, State& state) {
  pc.clrscr();
  pc.initgraph();
  pc.cleardevice();
  pc.setbkcolor(platform::kBlue);
  pc.setcolor(platform::kYellow);

  for (int n = 0; n < 12; ++n) pc.printf("\n");
  pc.printf(platform::cp866("                        ВАРИАЦИОННАЯ ПУЛЬСОМЕТРИЯ\n"));
  for (int n = 0; n < 12; ++n) pc.printf("\n");
  pc.printf(platform::cp866("     Введите имя каталога - "));
  state.folder_typed = pc.gets();
  pc.printf(platform::cp866("     Введите имя файла - "));
  state.number_typed = pc.gets();

  state.dos_path = record_path(state.folder_typed, state.number_typed);
  state.host = host_path(state.dos_path, drive_c);
  const base::Result<void> read = records::read_record(state.host, state.series, state.reader);
  if (!read.ok()) {
    show_unreadable(pc, state, read.error());
    try {
      pc.getch();
    } catch (const platform::Closed&) {
      // The message has been shown; the status says the same either way.
    }
    pc.closegraph();
    std::string line = "cannot open the record file " + platform::utf8(state.dos_path) + " (" + state.host +
                       "): " + read.error().text;
    if (const std::optional<std::string> number = hint_number(state, read.error())) {
      line += number->empty()
                  ? std::string("; the file answer takes only the record's number, without Vexa and .dat")
                  : "; the file answer takes only the record's number: type " + platform::utf8(*number) +
                        ", not " + platform::utf8(state.number_typed);
    }
    platform::say(kProgramName, line);
    return kRecordUnreadable;
  }

  drawing::build_result_screen(pc, state.series, drawing::Title::analyser, drawing::Stems::draw);

  // Only ESC ends the result screen; closing the window or the end of the
  // input counts as ESC, since the screen has been seen in full.
  try {
    do {
      state.last_key = static_cast<int16_t>(pc.getch());
    } while (state.last_key != platform::kEsc);
  } catch (const platform::Closed&) {}
  pc.closegraph();
  return 0;
}

int run_from_command_line(platform::Pc& pc, const platform::Options& options) {
  State state;
  try {
    return run_flow(pc, platform::drive_c_folder(options), state);
  } catch (const platform::Closed& closed) {
    // Still status 0, but a script learns that no record was shown.
    std::string line = platform::how_it_closed(pc, closed) + " before a record was shown";
    if (closed.reason() == platform::CloseReason::input_ended) {
      line += " (a script types the folder, a line feed, the number and a line feed)";
    }
    platform::say(kProgramName, line);
    throw;
  }
}

}  // namespace analyser
