#!/bin/sh
# beatrec in a real window, recording from a strap of the stand-in BlueZ
# that reports no skin contact. The window's title names the strap, and
# says that it has no skin contact once the readiness screen reads it; the
# window is then closed on the readiness screen. The status must be 0 and
# no record made; whether the strap was left as found, the caller reads
# from the stand-in's log.
#
#   beatrec_ble_window_test.sh BEATREC XWIN STRAP OUT_DIR
#
# STRAP is what the title names as the source; DBUS_SYSTEM_BUS_ADDRESS
# leads to the stand-in BlueZ. The files of a failed run are kept in OUT_DIR.

set -u
BEATREC=$1
XH_XWIN=$2
STRAP=$3
XH_KEEP=$4
HERE=$(dirname "$0")
. "$HERE/xvfb_harness.sh"

RECORDS=$XH_WORK/records
mkdir -p "$RECORDS"
cd "$RECORDS" || xh_fail "no records folder"

xh_start_xvfb || xh_fail "no X server"
xh_run "$BEATREC" --display=window --scale=1 --sensor=ble
xh_wait_window beatrec || xh_fail "beatrec's window did not appear"
title_is() { [ "$(xh_title)" = "$1" ]; }
xh_poll "$XH_LONG" 'title_is "beatrec - $STRAP"' || xh_fail "the window's title does not name the strap: $(xh_title)"
xh_key a b c || xh_fail "cannot type the keys"
xh_poll "$XH_LONG" 'title_is "beatrec - $STRAP - no skin contact"' ||
  xh_fail "the window's title does not say that the strap has no skin contact: $(xh_title)"
grep -q "the strap reports no skin contact" "$XH_WORK/stderr" ||
  xh_fail "standard error does not say that the strap has no skin contact"
xh_close || xh_fail "cannot send the close request"
xh_wait_exit "$XH_LONG" || xh_fail "beatrec did not end when its window was closed"
[ "$XH_STATUS" = 0 ] || xh_fail "beatrec ended with status $XH_STATUS when closed on the readiness screen"
ls "$RECORDS"/Vexa*.dat >/dev/null 2>&1 && xh_fail "a record was saved although nothing was recorded"
echo "PASS"
