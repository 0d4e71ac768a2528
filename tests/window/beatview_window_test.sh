#!/bin/sh
# beatview in a real window on its own X server, driven as the operator
# would: a Cyrillic folder name and a record number typed, the window's
# pixels compared with the program's own screenshot of the result screen,
# keys other than ESC ignored, and ESC (or closing the window) ending the
# program with status 0.
#
#   beatview_window_test.sh BEATVIEW XWIN RECORD_SERIES GOLDEN_PNG OUT_DIR
#
# RECORD_SERIES is a file of intervals in ms, one a line; its first 100
# become the record. GOLDEN_PNG is the result screen of that series: the
# screenshot must equal it, which shows that the folder name arrived as
# typed (a wrong name would give the message screen instead). The files of
# a failed run are kept in OUT_DIR.

set -u
BEATVIEW=$1
XH_XWIN=$2
SERIES=$3
GOLDEN=$4
XH_KEEP=$5
HERE=$(dirname "$0")
. "$HERE/xvfb_harness.sh"

FOLDER="группа1"
DRIVE=$XH_WORK/c
mkdir -p "$DRIVE/vexa/$FOLDER"
head -n 100 "$SERIES" | awk '{ printf "%d \r\n", $1 }' >"$DRIVE/vexa/$FOLDER/Vexa7.dat"
SHOT=$XH_WORK/screenshot.png

xh_start_xvfb || xh_fail "no X server"
xh_run "$BEATVIEW" --display=window --scale=1 --drive-c="$DRIVE" --screenshot="$SHOT"
xh_wait_window beatview || xh_fail "beatview's window did not appear"

# Slowly, as the operator would: every letter has to arrive.
xh_type "$FOLDER" 250 || xh_fail "cannot type the folder"
xh_key Return || xh_fail "cannot type ENTER"
xh_type 7 250 || xh_fail "cannot type the record number"
xh_key Return || xh_fail "cannot type ENTER"

# The screenshot is written when the program waits for a key, which it
# first does on the result screen.
xh_wait_file "$SHOT" "$XH_LONG" || xh_fail "beatview did not reach the result screen"
cp "$SHOT" "$XH_WORK/result.png"
pixels=$(compare -metric AE "$XH_WORK/result.png" "$GOLDEN" "$XH_WORK/golden-diff.png" 2>&1)
[ "$pixels" = 0 ] ||
  xh_fail "the result screen differs from $GOLDEN in $pixels pixels (the folder typed wrongly?)"

xh_expect_window "$XH_WORK/result.png" 1 window || xh_fail "the window does not show the result screen"

# Keys other than ESC change nothing and do not end the program. Each key
# read is followed by the next wait for a key, which writes the screenshot
# again: once it is back, the program has read the keys (they all came in
# one batch), and the presenter gets a few frames to show any change.
rm -f "$SHOT"
xh_key a space Return BackSpace F1 || xh_fail "cannot type the keys"
xh_wait_file "$SHOT" "$XH_LONG" || xh_fail "beatview did not read the keys"
sleep 0.3
kill -0 "$XH_PID" 2>/dev/null || xh_fail "beatview ended on a key other than ESC"
xh_capture "$XH_WORK/window-after-keys.png" || xh_fail "cannot capture the window"
xh_compare "$XH_WORK/window-after-keys.png" "$XH_WORK/result.png" 1 ||
  xh_fail "keys other than ESC changed the window"

xh_key Escape || xh_fail "cannot type ESC"
xh_wait_exit "$XH_LONG" || xh_fail "beatview did not end after ESC"
[ "$XH_STATUS" = 0 ] || xh_fail "beatview ended with status $XH_STATUS after ESC"

# Closing the window on the result screen is a normal end as well.
rm -f "$SHOT"
xh_run "$BEATVIEW" --display=window --scale=1 --drive-c="$DRIVE" --screenshot="$SHOT"
xh_wait_window beatview || xh_fail "beatview's window did not appear the second time"
xh_type "$FOLDER" 250 || xh_fail "cannot type the folder"
xh_key Return 7 Return || xh_fail "cannot type the record number"
xh_wait_file "$SHOT" "$XH_LONG" || xh_fail "beatview did not reach the result screen the second time"
xh_close || xh_fail "cannot send the close request"
xh_wait_exit "$XH_LONG" || xh_fail "beatview did not end when its window was closed"
[ "$XH_STATUS" = 0 ] || xh_fail "beatview ended with status $XH_STATUS when its window was closed"
echo "PASS"
