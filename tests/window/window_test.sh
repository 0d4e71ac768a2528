#!/bin/sh
# Real-window tests: window_test.sh CASE PROBE XWIN OUTDIR
#
# Each case starts its own X server, runs the window probe in a real SDL
# window and checks it from outside, as a user would see and use it: the
# pixels on the X screen against the probe's own screenshot, the key codes
# that typing delivers, and how the program ends when its window is closed.
# The files of a failed case are kept in OUTDIR/CASE.

set -u
CASE=$1
PROBE=$2
XH_XWIN=$3
XH_KEEP=$4/$CASE
HERE=$(dirname "$0")
. "$HERE/xvfb_harness.sh"

LOG=$XH_WORK/keys.log
SHOT=$XH_WORK/shot.png

# The probe in a window at SCALE, waiting in its first getch.
start_probe() {
  # A shell starts background programs with interrupts ignored; the probe
  # gets them as a program started from a terminal would.
  xh_run env --default-signal=INT WINDOW_PROBE_MODE="$1" WINDOW_PROBE_LOG="$LOG" \
    "$PROBE" --display=window --scale="$2" --screenshot="$SHOT"
  xh_wait_window window_probe || xh_fail "the probe's window did not appear"
  if [ "$1" != kbhit ]; then
    xh_wait_file "$SHOT" "$XH_LONG" || xh_fail "the probe did not reach getch"
  fi
}

# The probe has drawn its screen and waits; give the presenter a few frames.
settle() { sleep 0.3; }

expect_size() {
  size=$(xh_window_size)
  [ "$size" = "$1" ] || xh_fail "window is $size, expected $1"
}

# Captures the window until it shows the latest screenshot.
expect_pixels() {
  cp "$SHOT" "$XH_WORK/$2-screenshot.png"
  xh_expect_window "$XH_WORK/$2-screenshot.png" "$1" "$2" ||
    xh_fail "$2: the window does not show the screenshot at scale $1"
}

# The codes in the key log, on one line.
logged() { tr '\n' ' ' <"$LOG" | sed 's/ $//'; }

expect_keys() {
  xh_wait_lines "$LOG" "$(echo "$1" | wc -w)" "$XH_LONG" || true
  got=$(logged)
  [ "$got" = "$1" ] || xh_fail "keys: got [$got], expected [$1]"
}

expect_clean_exit() {
  xh_wait_exit "$1" || xh_fail "the program hung"
  [ "$XH_STATUS" -eq 0 ] || xh_fail "exit status $XH_STATUS, expected 0"
}

case $CASE in
pixels_scale1)
  xh_start_xvfb || exit 1
  start_probe getch 1
  expect_size 640x480
  settle
  expect_pixels 1 first
  # A key makes the probe write its code; the window must follow without
  # the program doing anything but its own console output.
  xh_type a
  xh_wait_lines "$LOG" 1 "$XH_LONG" || xh_fail "the key did not arrive"
  xh_poll 10 "[ '$SHOT' -nt '$XH_WORK/first-screenshot.png' ]" || true
  settle
  expect_pixels 1 after_key
  ;;
pixels_scale2)
  xh_start_xvfb || exit 1
  start_probe getch 2
  expect_size 1280x960
  settle
  expect_pixels 2 scale2
  ;;
text_scale2)
  # The 640x400 text screen keeps the window's size and scale and is
  # centred between black bands.
  xh_start_xvfb || exit 1
  start_probe text 2
  expect_size 1280x960
  settle
  expect_pixels 2 text
  ;;
scale_fits_desktop)
  # Without --scale the window takes the largest whole scale that fits.
  for screen in 1280x1024:1280x960 1024x768:640x480 2000x1500:1920x1440; do
    XH_SCREEN=${screen%%:*}x24
    xh_start_xvfb || exit 1
    xh_run env --default-signal=INT "$PROBE" --display=window
    xh_wait_window window_probe || xh_fail "the probe's window did not appear"
    expect_size "${screen##*:}"
    xh_close || xh_fail "cannot send the close request"
    expect_clean_exit "$XH_LONG"
    kill "$XH_XVFB_PID" && wait "$XH_XVFB_PID"
    XH_XVFB_PID=""
  done
  ;;
resize_letterbox)
  # A resized window shows the largest whole scale that fits, centred.
  # The screen is made larger than the largest size, so that the whole
  # window can be captured.
  XH_SCREEN=1600x1200x24
  xh_start_xvfb || exit 1
  start_probe getch 1
  timeout 5 xdotool windowmove "$XH_WINDOW" 0 0
  for size in "1300 1000" "700 500" "640 480"; do
    # shellcheck disable=SC2086
    timeout 5 xdotool windowsize "$XH_WINDOW" $size
    xh_poll "$XH_LONG" "[ \"\$(xh_window_size)\" = '$(echo "$size" | tr ' ' x)' ]" ||
      xh_fail "the window did not take the size $size"
    settle
    scale=$(echo "$size" | awk '{ s = int($1 / 640); t = int($2 / 480); if (t < s) s = t; print (s < 1 ? 1 : s) }')
    expect_pixels "$scale" "resized_$(echo "$size" | tr ' ' x)"
  done
  ;;
keys)
  xh_start_xvfb || exit 1
  start_probe getch 1
  xh_type 'aZ1 '
  xh_type 'пРёЁя'
  xh_key shift ctrl alt
  xh_key BackSpace Return KP_Enter Tab
  xh_key Up Down Left Right Home End Prior Next Insert Delete F1 F10 F11 F12
  # The keypad moves when it types no digit, and types only the digit
  # when it does.
  xh_key KP_Up KP_Begin KP_Delete KP_8 KP_Decimal
  xh_key ctrl+c
  xh_key Escape
  expect_keys "97 90 49 32 175 144 241 240 239 8 13 13 9 0 72 0 80 0 75 0 77 0 71 0 79 0 73 0 81 0 82 0 83 0 59 0 68 0 133 0 134 0 72 0 76 0 83 56 46 3 27"
  # ESC ends the probe; run() must come back as soon as the flow returns.
  expect_clean_exit "$XH_LONG"
  ;;
keys_while_polling)
  xh_start_xvfb || exit 1
  start_probe kbhit 1
  xh_type 'xж'
  xh_key Return Escape
  expect_keys "120 166 13 27"
  expect_clean_exit "$XH_LONG"
  ;;
close_in_getch)
  xh_start_xvfb || exit 1
  start_probe getch 1
  settle
  xh_close || xh_fail "cannot send the close request"
  expect_clean_exit "$XH_LONG"
  ;;
close_while_polling)
  xh_start_xvfb || exit 1
  start_probe kbhit 1
  settle
  xh_close || xh_fail "cannot send the close request"
  expect_clean_exit "$XH_LONG"
  ;;
interrupted)
  # An interrupt or a termination request from outside (Ctrl-C in the
  # terminal that started it, a session ending) closes the window and ends
  # the program through the same path as the close button.
  xh_start_xvfb || exit 1
  for signal in INT TERM; do
    start_probe getch 1
    settle
    kill -s "$signal" "$XH_PID"
    expect_clean_exit "$XH_LONG"
    rm -f "$SHOT"
  done
  ;;
stuck_after_close)
  # A flow that never looks at the PC again after its window was closed
  # keeps the process, but the next quit request ends it at once.
  xh_start_xvfb || exit 1
  start_probe deaf 1
  settle
  xh_close || xh_fail "cannot send the close request"
  # The backend takes a second request as "end now" only once the first
  # is more than a second old. A loaded machine may take a while to pass
  # the close on, so the second second is counted from when the flow has
  # seen it (the backend took it before that), not from when it was sent.
  xh_poll 30 "grep -qx closed '$LOG' 2>/dev/null" || xh_fail "the close request did not reach the flow"
  sleep 1.5
  kill -0 "$XH_PID" 2>/dev/null || xh_fail "the probe ended although its flow carried on"
  kill -s TERM "$XH_PID"
  xh_wait_exit "$XH_LONG" || xh_fail "a quit request did not end a flow that does not listen"
  [ "$XH_STATUS" -ne 0 ] || xh_fail "a forced end reported success"
  ;;
no_display)
  # Asking for a window where there is no display is a clear error, not a
  # silent fall-back and not a hang.
  unset DISPLAY
  xh_run "$PROBE" --display=window
  xh_wait_exit "$XH_LONG" || xh_fail "the program hung without a display"
  [ "$XH_STATUS" -eq 2 ] || xh_fail "exit status $XH_STATUS, expected 2"
  grep -q "window" "$XH_WORK/stderr" || xh_fail "no message about the window"
  ;;
*)
  xh_say "unknown case $CASE"
  exit 2
  ;;
esac
exit 0
