// The recorder's run from start to exit. The steps follow one another
// without any state machine of their own: each screen waits for its key
// and hands over to the next.
//
// Ways of ending. A key that ends the readiness screen or the recording is
// an early end: graphics close, nothing is analysed or saved, status 0.
// Closing the window (or the end of standard input in a scripted run)
// surfaces as platform::Closed at the next wait; on the result screen it
// counts as ESC, so a finished recording is never lost, and anywhere else
// it unwinds to the program runner as an early end. Every early end says
// on standard error how the run ended, so that a script that meant to save
// learns that nothing was saved. A sensor that falls silent is a failure:
// it is explained on the text screen after graphics close, and on
// standard error, and the run ends with a status of its own.
//
// Saving. The record's full path goes to standard output, and in a window
// it is shown for a moment after graphics close. A record that cannot be
// written where it belongs is written into a fallback folder of the
// user's own instead; if that fails too, its intervals go to standard
// output in the record file's format, and the status (4) still says that
// it is not where it belongs. Only when standard output fails as well is
// the record not kept anywhere: its intervals then go to standard error as
// the last resort, and the status (5) says so.

#include "recorder/flow.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/record_file.h"
#include "base/names.h"
#include "drawing/result_screen.h"
#include "platform/host/options.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/text/cp866.h"
#include "platform/text/message.h"
#include "recorder/acquisition.h"
#include "recorder/pages.h"
#include "recorder/readiness.h"
#include "recorder/realtime.h"
#include "sensor/sensor.h"
#include "sensor/source.h"

namespace recorder {

namespace {

// One line on standard error, for the log; English, as every such line.
void say(const std::string& line) { platform::say(kProgramName, line); }

// Waits for ESC on the result screen; other keys change nothing. The end
// of the window or of the input is taken as ESC.
void wait_for_esc(platform::Pc& pc, int16_t& last_key) {
  try {
    do {
      last_key = static_cast<int16_t>(pc.getch());
    } while (last_key != platform::kEsc);
  } catch (const platform::Closed&) {
    last_key = platform::kEsc;
  }
}

// Shows a failure on the text screen once graphics have closed, then waits
// for a key so that a window does not vanish before the operator has read
// it. The lines for the log have been written before.
void explain(platform::Pc& pc, const std::string& screen_utf8) {
  pc.clrscr();
  // The text holds a path, which must not be taken for a format.
  pc.printf("%s", platform::cp866(screen_utf8 + "Нажмите любую клавишу.\n"));
  try {
    pc.getch();
  } catch (const platform::Closed&) {
    // The window is gone or the input has ended: nothing more to wait for.
  }
}

// How long the path of a saved record stays in the window after graphics
// close, unless a key ends it sooner.
constexpr int kShowSaved_ms = 3000;
constexpr int kShowSavedStep_ms = 50;

// A file's name in a line for the log or the title: shown safely, and with
// its backslashes doubled, so that the escape of a line break and the same
// two characters in the name read differently.
std::string shown(const std::string& name) { return platform::printable_name(name); }

// What a save did with the temporary files that killed saves had left in
// its folder: one line each on standard error, and the text for the screen.
std::string tell_recovered(const std::vector<Recovered>& recovered) {
  std::string screen;
  for (const Recovered& r : recovered) {
    if (!r.record.empty()) {
      say("found a whole record that an interrupted save had left hidden as " + shown(r.partial) +
          "; saved it as " + shown(r.record));
      screen += "Найдена запись, которую прерванное сохранение оставило скрытой (" + r.partial +
                "); она сохранена как\n" + r.record + "\n";
    } else if (r.removed) {
      say("removed " + shown(r.partial) + ", an incomplete record that an interrupted save had left hidden");
      screen += "Удалён неполный файл прерванного сохранения: " + r.partial + "\n";
    } else {
      say("found " + shown(r.partial) +
          ", left hidden by an interrupted save, but could not take it: " + r.error);
      screen += "Не удалось обработать файл прерванного сохранения " + r.partial + ": " + r.error + "\n";
    }
  }
  return screen;
}

// Says where the record went: on standard output always, and in a window
// on the text screen for a moment, without asking for a key. What was
// found of interrupted saves is shown on the screen either way.
void announce_saved(platform::Pc& pc, const std::string& path, const std::string& recovered) {
  pc.write_stdout(std::string(kProgramName) + ": record saved: " + shown(path) + "\n");
  if (!pc.has_window()) {
    if (!recovered.empty()) pc.printf("%s", platform::cp866(recovered));
    return;
  }
  pc.set_window_title(std::string(kProgramName) + " - record saved: " + shown(path));
  pc.clrscr();
  pc.printf("%s", platform::cp866(recovered + "Запись сохранена:\n" + path + "\n"));
  try {
    for (int waited = 0; waited < kShowSaved_ms && !pc.kbhit(); waited += kShowSavedStep_ms) {
      // Real time whatever the clock: the operator reads at their own pace.
      pc.keys().sleep_ms(kShowSavedStep_ms);
    }
  } catch (const platform::Closed&) {
    // The window is gone: the path is on standard output too.
  }
}

// The intervals in rows of ten, for the screen.
std::string interval_rows(const analysis::Series& series) {
  std::string rows;
  for (int i = 0; i < analysis::kIntervals; ++i) {
    rows += std::to_string(series.intervals_ms[i]);
    rows += (i + 1) % 10 == 0 ? "\n" : " ";
  }
  return rows;
}

// The lines that stand around a record on standard output when the
// screens' text goes there too, so that a script can cut it out.
constexpr const char* kRecordBegins = "beatrec: the record file follows, 100 lines";
constexpr const char* kRecordEnds = "beatrec: the record file ends";

// The record could not be written where it belongs. It goes to the
// fallback folder, or, failing that, to standard output, and when even
// that fails, to standard error.
int rescue(platform::Pc& pc, const analysis::Series& series, const SaveFailure& failed,
           const std::string& fallback, const std::vector<std::string>& where_it_belongs,
           const std::string& recovered) {
  const std::string first =
      recovered + "Файл записи не сохранён: " + failed.path + "\n" + failed.error.text + "\n";
  const std::string log = "cannot save the record " + shown(failed.path) + ": " + failed.error.text;
  std::optional<SaveResult> second;
  if (!fallback.empty()) second = save_in_fallback(series, fallback, where_it_belongs);
  const std::string also = second ? tell_recovered(recovered_by(*second)) : "";
  if (second && second->ok()) {
    const std::string& path = second->value().path;
    pc.write_stdout(std::string(kProgramName) + ": record saved: " + shown(path) + "\n");
    pc.set_window_title(std::string(kProgramName) + " - record saved in the fallback folder: " + shown(path));
    say(log + "; saved it instead as " + shown(path) + " (move it to where it belongs)");
    explain(pc, first + also + "Запись сохранена в запасную папку:\n" + path + "\n");
    return kSaveFailedStatus;
  }
  // Nowhere on disk: the bytes of the record file, to be copied into one.
  // Headless, the screens' text is on standard output too, and the record
  // stands between two lines of its own.
  const std::string bytes = analysis::record_bytes(series);
  const bool on_stdout = pc.write_stdout_now(
      pc.has_window() ? bytes : std::string(kRecordBegins) + "\n" + bytes + kRecordEnds + "\n");
  say(log);
  std::string screen = first + also;
  if (second) {
    const SaveFailure& again = second->error();
    say("cannot save it in the fallback folder either, as " + shown(again.path) + ": " + again.error.text);
    screen += "Запасная папка тоже не подошла: " + again.path + "\n" + again.error.text + "\n";
  }
  if (on_stdout) {
    say(std::string("the 100 intervals are on standard output in the record file's format") +
        (pc.has_window()
             ? ""
             : std::string(", between the lines '") + kRecordBegins + "' and '" + kRecordEnds + "'") +
        "; copy them into a file named VexaN.dat to keep the record");
    explain(pc, screen + "Интервалы записи выведены на стандартный вывод:\n" + interval_rows(series));
    return kSaveFailedStatus;
  }
  // The last resort: the values on standard error, in one line, which a
  // log still keeps when standard output has gone nowhere.
  std::string values;
  for (const int16_t interval_ms : series.intervals_ms) values += " " + std::to_string(interval_ms);
  say("standard output failed too, so the record is not kept anywhere; its 100 intervals in ms, "
      "for a file named VexaN.dat with one value, a space and CR LF per line:" +
      values);
  explain(pc, screen +
                  "Стандартный вывод тоже недоступен: запись нигде не сохранена.\n"
                  "Перепишите интервалы записи:\n" +
                  interval_rows(series));
  return kRecordLostStatus;
}

// How the run ended when the window closed or the input ended before the
// result screen.
std::string closed_early(const platform::Pc& pc, const platform::Closed& closed) {
  std::string line = platform::how_it_closed(pc, closed) + " before the result screen; nothing was saved";
  if (closed.reason() == platform::CloseReason::input_ended) {
    line += " (a script sends three keys and a line feed, then ends its input)";
  }
  return line;
}

// The sensor failed before the record was complete: graphics close, and the
// failure is said on standard error and on the text screen. `what_en` and
// `what` open the two texts, and `why` says why in each.
int sensor_failed(platform::Pc& pc, const sensor::Sensor& sensor, const std::string& what_en,
                  const std::string& what, const base::Error& why) {
  pc.closegraph();
  say(what_en + why.text + "; " + sensor.what_to_check() + ", then record again");
  explain(pc, what + why.screen + "\nФайл записи не создан.\n");
  return kSensorFailedStatus;
}

// The pages, the readiness screen and the recording, up to the interval
// series. Returns the exit status of a run that ends on the way, or
// nothing when the series is ready for the result screen.
std::optional<int> record_series(platform::Pc& pc, sensor::Sensor& sensor, Flow& flow, Acquisition& acq,
                                 analysis::Series& series) {
  pc.textbackground(platform::kBlue);
  pc.clrscr();
  print_page(pc, page1());
  pc.getch();
  pc.clrscr();
  print_page(pc, page2());
  pc.getch();
  pc.clrscr();
  pc.gotoxy(5, 14);
  pc.cprintf(platform::cp866(kPrompt));
  pc.getch();

  pc.initgraph();

  sensor::BeatSource* beats = sensor.beats();
  const Readiness ready = readiness(pc, flow.last_key, beats);
  if (ready == Readiness::sensor_gone) {
    const sensor::BeatWait gone = *beats->gone();
    return sensor_failed(pc, sensor,
                         "the sensor went away on the readiness screen and nothing was recorded: ",
                         "Регистрация не начата.\n", gone.why);
  }
  if (ready == Readiness::end) {
    pc.closegraph();
    say(flow.last_key == platform::kEsc
            ? "ESC on the readiness screen ended the run; nothing was recorded (ENTER starts the "
              "recording)"
            : "a key other than ENTER on the readiness screen ended the run; nothing was recorded "
              "(ENTER starts the recording)");
    return 0;
  }

  const RecordingResult recording = [&] {
    // In real time a late poll loses clock periods: keep other programs
    // from getting in the way for the length of the recording.
    const RealtimeGuard guard(!pc.clock().is_virtual());
    if (!guard.warning().empty()) say(guard.warning());
    return beats != nullptr ? record_beats(pc, acq, *beats) : record_beats(pc, acq);
  }();
  // What the sensor left out of the series, which its operator must know.
  for (const std::string& line : sensor.after_recording()) say(line);
  if (!recording.ok() && recording.error().end == RecordingEnd::stopped_by_key) {
    pc.closegraph();
    say("a key pressed during the recording stopped it; nothing was saved (keys wait until the "
        "result screen, where ESC saves the record)");
    return 0;
  }
  if (!recording.ok()) {
    // The sensor fell silent, or a phase or an interval outgrew the record.
    return sensor_failed(pc, sensor,
                         "the recording ended early and nothing was saved: ", "Регистрация прервана.\n",
                         recording.error().why);
  }
  form_series(pc, acq, series);
  return std::nullopt;
}

}  // namespace

int run_recorder(platform::Pc& pc, sensor::Sensor& sensor, const SearchPlaces& places,
                 const std::string& fallback, const std::string& folder_problem) {
  Flow flow;
  Acquisition acq;
  analysis::Series series;
  Saving saving;

  // Which sensor is read, for the log and in the window's title: a
  // simulated one looks just like the real one on the screen.
  say("pulse sensor: " + pc.port_description());
  const std::string title = std::string(kProgramName) + " - " + platform::printable(pc.port_description());
  pc.set_window_title(title);
  // A strap that has lost skin contact sends no beats, and the screens would
  // only show a pulse that stopped: the operator is told why on standard
  // error and in the title, which the screens of the port leave alone.
  if (sensor::BeatSource* beats = sensor.beats()) {
    beats->on_contact_change([&pc, title](bool lost, uint64_t changes) {
      const char* advice = "moisten its electrodes and fit it snugly";
      if (changes == 1) {
        say(lost ? std::string("the strap reports no skin contact: ") + advice
                 : "the strap has skin contact again");
      } else {
        say("the strap's skin contact changed " + std::to_string(changes) + " times since the last report; " +
            (lost ? std::string("now it reports none: ") + advice : "now it has skin contact"));
      }
      pc.set_window_title(lost ? title + " - no skin contact" : title);
    });
  }

  try {
    if (const std::optional<int> ended = record_series(pc, sensor, flow, acq, series)) return *ended;
  } catch (const platform::Closed& closed) {
    say(closed_early(pc, closed));
    throw;
  }
  drawing::build_result_screen(pc, series, drawing::Title::recorder, drawing::Stems::already_drawn);
  wait_for_esc(pc, flow.last_key);

  const SaveResult saved = save_record(saving, series, places);
  pc.closegraph();
  const std::string recovered = tell_recovered(recovered_by(saved));
  if (!saved.ok()) {
    SaveFailure failed = saved.error();
    // A folder that could not be made fails for that reason, not because
    // it is missing.
    std::error_code ec;
    if (!folder_problem.empty() && !std::filesystem::exists(places.current, ec)) {
      failed.error = base::Error::from_text(folder_problem);
    }
    return rescue(pc, series, failed, fallback, search_folders(places), recovered);
  }
  announce_saved(pc, saved.value().path, recovered);
  return 0;
}

int run_from_command_line(platform::Pc& pc, sensor::Sensor& sensor, const platform::Options& options,
                          const Options& own) {
  SearchPlaces places = process_places();
  // Every path that is said is a full one, whatever was typed.
  const auto full = base::full_path;
  const std::string drive_c = full(platform::drive_c_folder(options));
  std::string folder_problem;
  if (own.records) {
    // The record goes to the folder asked for, and the lookup of a free
    // number starts there. The default folder is made on first use; if it
    // cannot be, the saving says why.
    places.current = full(own.records->empty() ? records_folder(drive_c) : *own.records);
    places.is_working_folder = false;
    std::error_code ec;
    std::filesystem::create_directories(places.current, ec);
    if (ec) folder_problem = base::reason(ec.value());
  }
  const std::string home = full(std::getenv("HOME") != nullptr ? std::getenv("HOME") : drive_c);
  return run_recorder(
      pc, sensor, places,
      fallback_folder(places.current, drive_c, user_data_folder(std::getenv("XDG_DATA_HOME"), home)),
      folder_problem);
}

}  // namespace recorder
