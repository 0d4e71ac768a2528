// The readiness screen. It polls the pulse line without a timer of its
// own: in the high phase it redraws the text as fast as the loop runs and
// only looks at the keyboard; in the low phase it redraws the disc and
// pauses 100 ms per pass, so the disc follows the pulse with at most one
// pause of lag. A rise of the line clears the screen, which is what makes
// the disc vanish.
//
// The two phases answer keys differently, and on purpose: during a high
// phase a waiting key opens a choice that only ENTER or ESC leaves (other
// keys are dropped), while during a low phase the first key decides at
// once, ENTER to record and anything else to end.

#include "recorder/readiness.h"

#include "platform/pc/keyboard.h"
#include "platform/pc/pc.h"
#include "platform/ports/port.h"
#include "sensor/beat_source.h"
#include "sensor/wiring.h"

namespace recorder {

namespace {

bool pulse_high(platform::Pc& pc) { return (pc.inport(platform::kStatusRegister) & sensor::kPulseBit) != 0; }

// The screen only polls the keyboard, and polling never reports the end of
// the input (the recording must not be disturbed by it). Here, though, a
// key is all that can end the screen: once the input has ended and no key
// is left, none can come, and the run ends as with a closed window.
void end_if_no_key_can_come(platform::Pc& pc) {
  if (pc.keys().exhausted()) throw platform::Closed(platform::CloseReason::input_ended);
}

bool gone(const sensor::BeatSource* beats) { return beats != nullptr && beats->gone().has_value(); }

}  // namespace

Readiness readiness(platform::Pc& pc, int16_t& last_key, const sensor::BeatSource* beats) {
  for (;;) {
    pc.cleardevice();
    while (pulse_high(pc)) {
      if (gone(beats)) return Readiness::sensor_gone;
      pc.setcolor(platform::kGreen);
      pc.settextstyle(0, 0, 4);
      pc.outtextxy(20, pc.getmaxy() / 2, "Please press ENTER");
      if (pc.kbhit()) {
        for (;;) {
          last_key = static_cast<int16_t>(pc.getch());
          if (last_key == platform::kEnter) return Readiness::record;
          if (last_key == platform::kEsc) return Readiness::end;
        }
      }
      end_if_no_key_can_come(pc);
    }
    while (!pulse_high(pc)) {
      if (gone(beats)) return Readiness::sensor_gone;
      pc.setfillstyle(1, platform::kRed);
      pc.setcolor(platform::kRed);
      pc.fillellipse(523, 54, 25, 25);
      if (pc.kbhit()) {
        last_key = static_cast<int16_t>(pc.getch());
        return last_key == platform::kEnter ? Readiness::record : Readiness::end;
      }
      end_if_no_key_can_come(pc);
      pc.delay(100);
    }
  }
}

}  // namespace recorder
