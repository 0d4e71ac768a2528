#!/bin/sh
# beatrec in a real window on its own X server: the pages, the prompt and
# ENTER on the readiness screen typed as the operator would, a recording
# from the simulated sensor, and then the window closed. Closed on the
# result screen, the window counts as ESC: the record is saved and the
# status is 0. Closed during the recording, it is an early end: status 0
# and no record. The window's title names the source of the pulse, and
# after ESC on the result screen the saved record's path, which stays on
# the screen for a moment before the program ends by itself.
#
#   beatrec_window_test.sh BEATREC XWIN SERIES OUT_DIR
#
# SERIES is a file of RR intervals for the simulated sensor. The files of a
# failed run are kept in OUT_DIR.

set -u
BEATREC=$1
XH_XWIN=$2
SERIES=$3
XH_KEEP=$4
HERE=$(dirname "$0")
. "$HERE/xvfb_harness.sh"

SHOT=$XH_WORK/screenshot.png
RECORDS=$XH_WORK/records
mkdir -p "$RECORDS"

# The screenshot is written each time the program waits for a key; the
# result screen is the first such screen in graphics mode with the blue
# background (the readiness screen is black, the pages are text mode).
on_result_screen() {
  [ -s "$SHOT" ] &&
    [ "$(convert "$SHOT" -format '%w %h %[pixel:p{600,470}]' info: 2>/dev/null)" = "640 480 srgb(0,0,170)" ]
}

# The screens that the program does not wait on with getch have no
# screenshot; they are told apart in the window's own pixels. The
# readiness screen shows its red disc or its green text, depending on the
# pulse line; the recording clears it and writes "Please  wait ..." in the
# console's light grey at row 15, column 30.
# The pixel X,Y of a PNG as R,G,B (0-255), however the file stores it.
colour_at() {
  convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" \
    info: 2>/dev/null
}
box_holds() { convert "$1" -crop "$2" +repage -format %c histogram:info: 2>/dev/null | grep -q "$3"; }
on_readiness_screen() {
  xh_capture "$XH_WORK/now.png" &&
    { [ "$(colour_at "$XH_WORK/now.png" 523 54)" = 170,0,0 ] ||
      [ "$(colour_at "$XH_WORK/now.png" 21 240)" = 0,170,0 ]; }
}
on_recording_screen() {
  xh_capture "$XH_WORK/now.png" &&
    box_holds "$XH_WORK/now.png" 128x16+232+224 '#AAAAAA' &&
    [ "$(colour_at "$XH_WORK/now.png" 21 240)" = 0,0,0 ]
}

xh_start_xvfb || xh_fail "no X server"

# A whole run in virtual time, closed on the result screen.
cd "$RECORDS" || xh_fail "no records folder"
xh_run "$BEATREC" --display=window --scale=1 --clock=virtual --sensor="sim:$SERIES" \
  --screenshot="$SHOT"
xh_wait_window beatrec || xh_fail "beatrec's window did not appear"
title_is() { [ "$(xh_title)" = "$1" ]; }
SOURCE="beatrec - simulated sensor playing $SERIES (336 intervals)"
xh_poll "$XH_LONG" 'title_is "$SOURCE"' || xh_fail "the window's title does not name the source of the pulse"
xh_key a b c Return || xh_fail "cannot type the keys"
xh_poll 90 on_result_screen || xh_fail "beatrec did not reach the result screen"
[ ! -e "$RECORDS/Vexa1.dat" ] || xh_fail "the record was saved before the result screen was left"
cp "$SHOT" "$XH_WORK/result.png"
xh_expect_window "$XH_WORK/result.png" 1 window || xh_fail "the window does not show the result screen"
xh_close || xh_fail "cannot send the close request"
xh_wait_exit "$XH_LONG" || xh_fail "beatrec did not end when its window was closed"
[ "$XH_STATUS" = 0 ] || xh_fail "beatrec ended with status $XH_STATUS when closed on the result screen"
[ -f "$RECORDS/Vexa1.dat" ] || xh_fail "closing the result screen did not save the record"
[ "$(wc -l <"$RECORDS/Vexa1.dat")" = 100 ] || xh_fail "the saved record has not 100 lines"
grep -qv '^-\{0,1\}[0-9][0-9]* '"$(printf '\r')"'$' "$RECORDS/Vexa1.dat" &&
  xh_fail "the saved record has a line that is not a number, a space and CR LF"

# ESC on the result screen: the record is saved, and the window shows its
# path in the title and on the screen until the program ends by itself.
rm -f "$SHOT" "$RECORDS"/Vexa*.dat
xh_run "$BEATREC" --display=window --scale=1 --clock=virtual --sensor="sim:$SERIES" \
  --screenshot="$SHOT"
xh_wait_window beatrec || xh_fail "beatrec's window did not appear for ESC"
xh_key a b c Return || xh_fail "cannot type the keys"
xh_poll 90 on_result_screen || xh_fail "beatrec did not reach the result screen for ESC"
xh_key Escape || xh_fail "cannot type ESC"
SAVED="beatrec - record saved: $(pwd -P)/Vexa1.dat"
xh_poll "$XH_LONG" 'title_is "$SAVED"' || xh_fail "the window's title does not name the saved record"
kill -0 "$XH_PID" 2>/dev/null || xh_fail "beatrec ended before the saved record's path could be read"
xh_wait_exit "$XH_LONG" || xh_fail "beatrec did not end by itself after saving"
[ "$XH_STATUS" = 0 ] || xh_fail "beatrec ended with status $XH_STATUS after ESC"
grep -qx "beatrec: record saved: $(pwd -P)/Vexa1.dat" "$XH_WORK/stdout" ||
  xh_fail "standard output does not name the saved record"
[ -f "$RECORDS/Vexa1.dat" ] || xh_fail "ESC on the result screen did not save the record"

# In real time the recording takes minutes: closing the window during it
# ends the run at once, with nothing saved. Each key waits for the screen
# that it is meant for, and the window is closed only once it shows the
# recording: a close on the readiness screen or a page would end the run
# with the same line, and pass without testing the recording's end.
rm -f "$SHOT" "$RECORDS"/Vexa*.dat
xh_run "$BEATREC" --display=window --scale=1 --clock=real --sensor="sim:$SERIES"
xh_wait_window beatrec || xh_fail "beatrec's window did not appear the second time"
xh_key a b c || xh_fail "cannot type the keys"
xh_poll "$XH_LONG" on_readiness_screen || xh_fail "beatrec did not reach the readiness screen in real time"
xh_key Return || xh_fail "cannot type ENTER"
xh_poll "$XH_LONG" on_recording_screen || xh_fail "ENTER on the readiness screen did not start the recording"
kill -0 "$XH_PID" 2>/dev/null || xh_fail "beatrec ended before the window was closed"
xh_close || xh_fail "cannot send the close request"
xh_wait_exit "$XH_LONG" || xh_fail "beatrec did not end when its window was closed during the recording"
[ "$XH_STATUS" = 0 ] || xh_fail "beatrec ended with status $XH_STATUS when closed during the recording"
ls "$RECORDS"/Vexa*.dat >/dev/null 2>&1 && xh_fail "a record was saved after an early end"
grep -qx "beatrec: the window was closed before the result screen; nothing was saved" "$XH_WORK/stderr" ||
  xh_fail "standard error does not say that closing the window ended the run unsaved"
echo "PASS"
