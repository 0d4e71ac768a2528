// The recorder's run from start to exit. The steps follow one another
// without any state machine of their own: each screen waits for its key
// and hands over to the next.
//
// Ways of ending. A key that ends the readiness screen or the recording is
// an early end: graphics close, nothing is analysed or saved, status 0.
// Closing the window (or the end of standard input in a scripted run)
// surfaces as platform::Closed at the next wait; on the result screen it
// counts as ESC, so a finished recording is never lost, and anywhere else
// it unwinds to the program runner as an early end. A sensor that falls
// silent and a record that cannot be written are failures: they are
// explained on the text screen after graphics close, and on standard
// error, and the run ends with a status of its own.

#include "recorder/flow.h"

#include <filesystem>
#include <string>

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

namespace recorder {

namespace {

// Waits for ESC on the result screen; other keys change nothing. The end
// of the window or of the input is taken as ESC.
void wait_for_esc(platform::Pc& pc, int16_t& ch) {
  try {
    do {
      ch = static_cast<int16_t>(pc.getch());
    } while (ch != platform::kEsc);
  } catch (const platform::Closed&) {
    ch = platform::kEsc;
  }
}

// Shows a failure on the text screen once graphics have closed, and on
// standard error for a log, then waits for a key so that a window does not
// vanish before the operator has read it.
void explain(platform::Pc& pc, const std::string& screen_utf8, const std::string& log_line) {
  platform::say(kProgramName, log_line);
  pc.clrscr();
  // The text holds a path, which must not be taken for a format.
  pc.printf("%s", platform::cp866(screen_utf8 + "Нажмите любую клавишу.\n"));
  try {
    pc.getch();
  } catch (const platform::Closed&) {
    // The window is gone or the input has ended: nothing more to wait for.
  }
}

}  // namespace

int run_recorder(platform::Pc& pc, const SearchPlaces& places) {
  Flow flow;
  Acquisition acq;
  analysis::Series series;
  Saving saving;

  // Which sensor is read, for the log: a simulated one looks just like the
  // real one on the screen.
  platform::say(kProgramName, "pulse sensor: " + pc.port_description());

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

  int gdriver = flow.Gdriver;
  int gmode = flow.Gmode;
  pc.initgraph(gdriver, gmode, "");
  flow.Gdriver = static_cast<int16_t>(gdriver);
  flow.Gmode = static_cast<int16_t>(gmode);

  if (readiness(pc, flow.ch) == Readiness::end) {
    pc.closegraph();
    return 0;
  }

  RecordingResult recording;
  {
    // In real time a late poll loses clock periods: keep other programs
    // from getting in the way for the length of the recording.
    const RealtimeGuard guard(!pc.clock().is_virtual());
    if (!guard.warning().empty()) {
      platform::say(kProgramName, guard.warning());
    }
    recording = record_beats(pc, acq);
  }
  switch (recording.end) {
    case RecordingEnd::complete:
      break;
    case RecordingEnd::stopped_by_key:
      pc.closegraph();
      return 0;
    case RecordingEnd::sensor_silent:
    case RecordingEnd::phase_too_long:
      pc.closegraph();
      explain(pc, "Регистрация прервана.\n" + recording.problem + "\nФайл записи не создан.\n",
              "the recording ended early and nothing was saved: " + recording.problem);
      return kSensorFailedStatus;
  }

  convert(pc, acq, series);
  drawing::build_result_screen(pc, series, drawing::Title::recorder,
                                drawing::Stems::already_drawn);
  wait_for_esc(pc, flow.ch);

  const SaveResult saved = save_record(saving, series, places);
  pc.closegraph();
  if (saved.status == SaveStatus::failed) {
    explain(pc, "Файл записи не сохранён: " + saved.path + "\n" + saved.error + "\n",
            "cannot save the record " + saved.path + ": " + saved.error);
    return kSaveFailedStatus;
  }
  return 0;
}

int run(platform::Pc& pc, const platform::Options& options) {
  SearchPlaces places = process_places();
  if (options.records) {
    // The record goes to the folder asked for, and the lookup of a free
    // number starts there. The default folder is made on first use; if it
    // cannot be, the saving says why.
    places.current = options.records->empty()
                         ? records_folder(platform::drive_c_folder(options))
                         : *options.records;
    std::error_code ec;
    std::filesystem::create_directories(places.current, ec);
  }
  return run_recorder(pc, places);
}

}  // namespace recorder
