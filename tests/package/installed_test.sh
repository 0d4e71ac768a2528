#!/usr/bin/env bash
# Runs the installed programs from where the package put them, the way a
# user of the package would: each one's help and version, a recording on
# the simulated sensor in virtual time into the records folder of a fresh
# drive C:, beatview on that record and beatreport on its folder. Then the
# manual pages must render without a warning and offer the options that
# the help offers, and the launchers must pass the freedesktop checks and
# name programs that are there.
#
#   tests/package/installed_test.sh ROOT VERSION [nowindow]
#
# ROOT is / for a package installed into the machine, or the folder that
# `dpkg -x` unpacked it into. The fonts come from the machine either way.
# `nowindow` is for a build without the window backend.
set -euo pipefail
root=${1:?usage: installed_test.sh ROOT VERSION}
version=${2:?usage: installed_test.sh ROOT VERSION}
window=${3:-window}
root=$(cd "$root" && pwd)
root=${root%/}
bin=$root/usr/bin
share=$root/usr/share
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "installed_test: $*" >&2; exit 1; }

for program in beatrec beatview beatreport; do
  [ -x "$bin/$program" ] || fail "$bin/$program is not installed"
  for flag in -h --help; do
    "$bin/$program" "$flag" >"$work/help" </dev/null || fail "$program $flag failed"
    head -n 1 "$work/help" | grep -q "^$program: " || fail "$program $flag does not open with what it does"
  done
  for flag in -V --version; do
    [ "$("$bin/$program" "$flag" </dev/null)" = "$program $version" ] || fail "$program $flag is not '$program $version'"
  done
done
grep -q -- '--sensor=' <("$bin/beatrec" --help) || fail "beatrec --help lacks --sensor"
grep -q -- '--sensor' <("$bin/beatview" --help) && fail "beatview --help offers --sensor"

# A whole recording: three keys pass the pages and the prompt, the line end
# is ENTER on the readiness screen, and the end of input saves.
drive_c=$work/c
mkdir -p "$drive_c"
series=$share/doc/pulsometry/rr/nsrdb-16265-seg171-normal.rr
[ -f "$series" ] || fail "the sample series $series is not installed"
(cd "$work" && printf 'abc\n' | "$bin/beatrec" --display=headless --clock=virtual \
  --sensor=sim:"$series" --drive-c="$drive_c" --records >"$work/rec.out" 2>"$work/rec.err") ||
  fail "the recording failed: $(cat "$work/rec.err")"
record=$drive_c/vexa/records/Vexa1.dat
[ -f "$record" ] || fail "the recording left no $record"
[ "$(wc -l <"$record")" -eq 100 ] || fail "$record does not hold 100 lines"

printf 'records\n1\n\033' | "$bin/beatview" --display=headless --drive-c="$drive_c" \
  --screenshot="$work/view.png" >"$work/view.out" 2>"$work/view.err" ||
  fail "beatview failed: $(cat "$work/view.err")"
grep -q 'ЧСС' "$work/view.out" || fail "beatview showed no index panel"
[ -s "$work/view.png" ] || fail "beatview wrote no screenshot"

"$bin/beatreport" --recursive --output "$work/class.csv" --png "$work/pictures" "$drive_c/vexa" \
  2>"$work/report.err" || fail "beatreport failed: $(cat "$work/report.err")"
[ "$(wc -l <"$work/class.csv")" -eq 2 ] || fail "the table does not hold a header and one row"
grep -q 'Vexa1.dat' "$work/class.csv" || fail "the table lacks the record"
[ -s "$work/pictures/records_Vexa1.png" ] || fail "beatreport drew no picture"

# A window is opened through the installed module. On a display that is
# not there the window library itself fails; it must not come to "the
# module is not installed".
if [ "$window" = window ]; then
  status=0
  # In a sanitizer build the window libraries' own allocations (D-Bus) are
  # not ours to report, as in the window tests.
  DISPLAY=:nowhere ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    "$bin/beatview" --display=window </dev/null >/dev/null 2>"$work/window.err" || status=$?
  [ "$status" -eq 2 ] || fail "beatview on a missing display ended with $status, not 2"
  grep -q 'cannot open a window' "$work/window.err" || fail "beatview did not try a window: $(cat "$work/window.err")"
  grep -q 'module' "$work/window.err" && fail "the installed window module was not loaded: $(cat "$work/window.err")"
fi

# The strap's D-Bus client is loaded through the installed module. Without
# a system bus the client itself fails; it must not come to "the Bluetooth
# module is not installed".
status=0
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus \
  "$bin/beatrec" --list-sensors </dev/null >/dev/null 2>"$work/ble.err" || status=$?
[ "$status" -eq 2 ] || fail "beatrec --list-sensors without a bus ended with $status, not 2"
grep -q 'cannot reach the system bus' "$work/ble.err" ||
  fail "the installed Bluetooth module was not loaded: $(cat "$work/ble.err")"

# The pages render without a single warning, in a plain and in a UTF-8
# locale alike.
for page in beatrec beatview beatreport; do
  file=$share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "$file is not installed"
  for locale in C C.UTF-8; do
    out=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) ||
      fail "man -l $file failed"
    [ -z "$out" ] || fail "man -l $file in $locale warns: $out"
  done
done

# The help and the manual page offer the same options, so that an option
# added to one and forgotten in the other fails here. The help's options
# are the lines of its Options block; the page's are the heads of the
# entries of its OPTIONS section, which man sets at the first indent.
options_of() { grep -oE -- '(^|[ ,])-{1,2}[a-zA-Z][a-z-]*' | grep -oE -- '-.*' | sort -u; }
for page in beatrec beatview beatreport; do
  help=$("$bin/$page" --help </dev/null | sed -n '/^Options:/,/^$/p' |
    grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' | options_of)
  manual=$(MANWIDTH=80 man -l "$share/man/man1/$page.1.gz" 2>/dev/null |
    sed -n '/^OPTIONS/,/^[A-Z]/p' | grep -E '^       [^ ]' | options_of)
  [ -n "$help" ] || fail "$page --help lists no options"
  [ "$help" = "$manual" ] ||
    fail "$page: --help and the manual page differ in their options:
$(diff <(echo "$help") <(echo "$manual") | grep '^[<>]' | sed 's/^</  only in --help:/; s/^>/  only in the page:/')"
done
# Every source of the pulse that beatrec's help names has its entry in the
# page.
kinds=$("$bin/beatrec" --help </dev/null | sed -n 's/^ *--sensor=SOURCE *//p' |
  grep -oE '[a-z]+\[:' | tr -d '[:')
[ -n "$kinds" ] || fail "beatrec --help names no source of the pulse"
for kind in $kinds; do
  MANWIDTH=80 man -l "$share/man/man1/beatrec.1.gz" 2>/dev/null | grep -qE "^ +$kind\[:" ||
    fail "the page of beatrec does not describe --sensor=$kind"
done

for entry in beatrec beatview; do
  file=$share/applications/$entry.desktop
  [ -f "$file" ] || fail "$file is not installed"
  desktop-file-validate "$file" || fail "$file does not validate"
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file")
  [ -x "$bin/$program" ] || fail "$file starts $program, which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$file")
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$file names the missing icon $icon"
done
echo "installed_test: the installed programs, pages and launchers work"
