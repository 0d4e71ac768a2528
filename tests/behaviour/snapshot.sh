#!/bin/bash
# Runs beatrec, beatview and beatreport from BUILD_DIR through a fixed set of
# hand-made runs and writes what each run showed and made into OUT_DIR, one
# folder per run: the command line, the keys typed, standard output, standard
# error, the exit status and every file the run made or changed (records byte
# for byte, CSV tables, PNG screenshots, an Excel workbook as the text of its
# cells, since the zip inside carries timestamps). Two such folders, taken
# from two builds, are compared with compare.sh: a change that is meant to
# keep behaviour must leave them identical.
#
# Everything runs in a scratch folder of a fixed name, with a fixed
# HOME, drive C:, TZ, locale and PATH, so that record numbers, messages and
# screens repeat exactly; the scratch folder's path is replaced by @SCRATCH@
# in every text the runs leave. Runs that need hardware or Bluetooth are out
# of scope. Each run has a time limit, so that a hang ends as status 124.
#
# Usage: tests/behaviour/snapshot.sh BUILD_DIR OUT_DIR
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd) || exit 2
out=$2
beatrec=$build/recorder/beatrec
beatview=$build/analyser/beatview
beatreport=$build/report/beatreport
for p in "$beatrec" "$beatview" "$beatreport"; do
  [ -x "$p" ] || { echo "$0: $p is not built" >&2; exit 2; }
done
python=/usr/bin/python3
limit=${SNAPSHOT_TIMEOUT:-60}

rm -rf "$out"
mkdir -p "$out" || exit 2
out=$(cd "$out" && pwd)
# The scratch folder has one fixed name: beatview shows a missing record's
# host path on its screen, so the path is part of the screenshots. A lock
# makes a second snapshot wait for the first.
scratch=/tmp/beat-snapshot
exec 9>"$scratch.lock" && flock 9 || exit 2
rm -rf "$scratch"
mkdir -m 755 "$scratch" || exit 2
trap 'rm -rf "$scratch"' EXIT

home=$scratch/home          # HOME, and drive C: unless a run says otherwise
drive=$scratch/c            # the --drive-c folder of beatview and beatrec
data=$scratch/data          # inputs made for the runs (sensor files, records)
mkdir -p "$home" "$drive/vexa/group" "$data"
cp "$source_dir"/data/rr/*.rr "$data/"

# A sensor file with a line that is no interval, one that is empty, and a
# short series that ends before a recording's 100 intervals.
printf '800\n810\nabc\n820\n' >"$data/badline.rr"
: >"$data/empty.rr"
printf '800\n810\n820\n' >"$data/short.rr"

# Lists every file under the scratch folder with its checksum, so that what a
# run made or changed can be told from what was there before it.
inventory() {
  (cd "$scratch" && find . -type f ! -name .before ! -name .after -print0 | LC_ALL=C sort -z |
    xargs -0 -r sha256sum)
}

# Replaces the scratch folder's path in a text file.
scrub() {
  sed -i "s|$scratch|@SCRATCH@|g" "$1"
}

# Copies what the run made or changed into its folder, the workbooks as
# their cells.
collect() { # run-folder before-list after-list
  local dest=$1/files line path
  LC_ALL=C comm -13 <(LC_ALL=C sort "$2") <(LC_ALL=C sort "$3") | while IFS= read -r line; do
    path=${line#*  ./}
    mkdir -p "$dest/$(dirname "$path")"
    case "$path" in
      *.xlsx|*.XLSX)
        "$python" "$here/xlsx_cells.py" "$scratch/$path" >"$dest/$path.cells.txt" 2>&1
        scrub "$dest/$path.cells.txt" ;;
      *.png|*.PNG|*.dat|*.DAT) cp "$scratch/$path" "$dest/$path" ;;
      *) cp "$scratch/$path" "$dest/$path"; scrub "$dest/$path" ;;
    esac
  done
  # Files that a run removed are named too.
  LC_ALL=C comm -23 <(sed 's/^[0-9a-f]*  //' "$2" | LC_ALL=C sort) \
    <(sed 's/^[0-9a-f]*  //' "$3" | LC_ALL=C sort) >"$1/removed"
  [ -s "$1/removed" ] || rm -f "$1/removed"
}

count=0
# run NAME KEYS PROGRAM ARGS...: runs PROGRAM in its own working folder
# runs/NAME with KEYS on standard input. @RUN@ in an argument stands for that
# folder. SNAP_ENV (words NAME=VALUE) adds to the fixed environment;
# SNAP_AS_NOBODY=1 runs it as user 65534 (for a folder that is read-only to
# the program even when the snapshot runs as root).
run() {
  local name=$1 keys=$2 program=$3
  shift 3
  count=$((count + 1))
  local id
  id=$(printf '%03d-%s' "$count" "$name")
  local dir=$out/$id cwd=$scratch/runs/$name
  mkdir -p "$dir" "$cwd"
  local args=() a
  for a in "$@"; do args+=("${a//@RUN@/$cwd}"); done
  {
    printf '%s' "$(basename "$program")"
    printf ' %q' "${args[@]}"
    printf '\n'
  } >"$dir/command"
  scrub "$dir/command"
  printf '%s' "$keys" | od -An -c >"$dir/keys"
  local before=$scratch/.before after=$scratch/.after
  inventory >"$before"
  local prefix=()
  if [ "${SNAP_AS_NOBODY:-0}" = 1 ] && [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$cwd"
    prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  # shellcheck disable=SC2086
  (cd "$cwd" && if [ -n "${SNAP_STDIN:-}" ]; then cat "$SNAP_STDIN" 2>/dev/null; else printf '%s' "$keys"; fi |
    env -i HOME="$home" PATH=/usr/bin:/bin TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8 ${SNAP_ENV:-} \
      "${prefix[@]}" timeout -k 5 "$limit" "$program" "${args[@]}" >"$dir/stdout" 2>"$dir/stderr")
  echo $? >"$dir/status"
  scrub "$dir/stdout"
  scrub "$dir/stderr"
  inventory >"$after"
  collect "$dir" "$before" "$after"
  rm -f "$before" "$after"
}

rec=(--display=headless --clock=virtual)
view=(--display=headless "--drive-c=$drive")

# ---- beatrec ----
for v in --help --version; do
  run "beatrec$v" "" "$beatrec" "$v"
  run "beatview$v" "" "$beatview" "$v"
  run "beatreport$v" "" "$beatreport" "$v"
done

# A whole recording from each real series, with its screens.
n=0
for series in "$data"/*-*.rr; do
  n=$((n + 1))
  base=$(basename "$series" .rr)
  run "rec-$base" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$series" --screenshot=@RUN@/screen.png
  # The record goes to drive C:'s folders for beatview and beatreport.
  for f in "$scratch/runs/rec-$base"/*.dat; do
    [ -f "$f" ] && cp "$f" "$drive/vexa/group/Vexa$n.dat"
  done
done
cp "$drive/vexa/group/Vexa1.dat" "$drive/vexa/Vexa1.dat" 2>/dev/null

first=$data/nsrdb-16265-seg171-normal.rr
# Record numbering in one folder: three runs in a row, one beside a record in
# other letters, and one beside a record with a gap.
run "rec-numbering" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first"
run "rec-numbering" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first"
mkdir -p "$scratch/runs/rec-letters" && printf 'mine' >"$scratch/runs/rec-letters/vexa1.DAT"
printf 'mine' >"$scratch/runs/rec-letters/VEXA3.dat"
run "rec-letters" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first"

# Early ends: the end of input at each screen, ESC on each screen, a key
# during the recording. (Keys typed ahead for the result screen would be
# seen during the recording, so the result screen ends only by the end of
# input.)
run "rec-eof-page1" "" "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-eof-page2" "a" "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-eof-prompt" "ab" "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-eof-ready" "abc" "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-esc-page1" $'\e' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-esc-page2" $'a\e' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-esc-prompt" $'ab\e' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-esc-ready" $'abc\e' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-key-during" $'abc\nx' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --screenshot=@RUN@/screen.png
run "rec-cyrillic-keys" $'аб\n\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first"

# Where the record goes: --records, --records=DIR, a records folder that
# cannot be written (the fallback), and one that is in the way as a file.
run "rec-records" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --records
run "rec-records-dir-missing" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first" "--records=@RUN@/mine"
mkdir -p "$scratch/runs/rec-records-dir/mine"
run "rec-records-dir" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first" "--records=@RUN@/mine"
run "rec-records-drive" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --records "--drive-c=$drive"
ro=$scratch/runs/rec-records-readonly
mkdir -p "$ro/c/vexa/records"
chmod -R a+rX "$data"
SNAP_AS_NOBODY=1 run "rec-records-readonly" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first" \
  --records=@RUN@/c/vexa/records
chmod 555 "$ro/c/vexa/records"
SNAP_AS_NOBODY=1 run "rec-records-readonly" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first" \
  --records=@RUN@/c/vexa/records
# The same, with a home folder the program may write: the record falls back
# to drive C:'s records folder.
mkdir -p "$ro/home"
chown -R 65534:65534 "$ro/home" 2>/dev/null
SNAP_ENV="HOME=$ro/home" SNAP_AS_NOBODY=1 run "rec-records-readonly" $'abc\n' "$beatrec" "${rec[@]}" \
  "--sensor=sim:$first" --records=@RUN@/c/vexa/records
chmod 755 "$ro/c/vexa/records"
mkdir -p "$scratch/runs/rec-records-file/c/vexa" && printf 'x' >"$scratch/runs/rec-records-file/c/vexa/records"
run "rec-records-file" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$first" --records "--drive-c=@RUN@/c"

# Sensor files and values that are wrong.
run "rec-sensor-bad-line" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$data/badline.rr"
run "rec-sensor-empty" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$data/empty.rr"
run "rec-sensor-short" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$data/short.rr"
run "rec-sensor-missing" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$data/missing.rr"
run "rec-sensor-folder" $'abc\n' "$beatrec" "${rec[@]}" "--sensor=sim:$data"
run "rec-sensor-builtin" $'abc\n' "$beatrec" "${rec[@]}" --sensor=sim
for bad in "" nonsense "sim:" "parport:$data/missing" "ioport:zz" "ioport:" "ble:zz" "ble:12:34" \
  "serial:$data/missing" "serial:/dev/null,abc" "serial:/dev/null,0" "SIM:$first"; do
  run "rec-sensor-value" $'abc\n' "$beatrec" --display=headless "--sensor=$bad"
done

# Options and usage errors.
for args in "--bogus" "-x" "extra" "--clock=sometimes" "--clock" "--display=glass" "--scale=0" \
  "--scale=abc" "--records=" "--drive-c" "--font-dir=$data/missing" "--help --bogus" "--version extra"; do
  # shellcheck disable=SC2086
  run "rec-options" $'abc\n' "$beatrec" $args
  # shellcheck disable=SC2086
  run "view-options" $'\n1\n' "$beatview" $args
done
run "rec-sensor-for-view" $'\n1\n' "$beatview" --sensor=sim
run "rec-records-for-view" $'\n1\n' "$beatview" --records

# ---- beatview ----
run "view-folder" $'group\n1\n' "$beatview" "${view[@]}" --screenshot=@RUN@/screen.png
run "view-folder-upper" $'GROUP\n2\n' "$beatview" "${view[@]}" --screenshot=@RUN@/screen.png
run "view-root" $'\n1\n' "$beatview" "${view[@]}" --screenshot=@RUN@/screen.png
for k in 3 4 5 6 7 8; do
  run "view-record" $'group\n'"$k"$'\n\e' "$beatview" "${view[@]}" --screenshot=@RUN@/screen.png
done
run "view-missing" $'group\n99\n' "$beatview" "${view[@]}" --screenshot=@RUN@/screen.png
run "view-missing-folder" $'nowhere\n1\n\n' "$beatview" "${view[@]}" --screenshot=@RUN@/screen.png
run "view-wrong-answer" $'group\nxyz\n' "$beatview" "${view[@]}" --screenshot=@RUN@/screen.png
run "view-long-answer" $'groupgroupgroupgroupgroupgroupgroupgroup\n1\n' "$beatview" "${view[@]}"
run "view-eof-folder" "" "$beatview" "${view[@]}"
run "view-eof-file" $'group\n' "$beatview" "${view[@]}"
run "view-esc" $'\e' "$beatview" "${view[@]}"
run "view-backspace" $'grx\bo\bup\n1\n' "$beatview" "${view[@]}"
run "view-home-drive" $'\n1\n' "$beatview" --display=headless
run "view-screenshot-folder" $'group\n1\n' "$beatview" "${view[@]}" --screenshot=@RUN@/

# ---- beatreport ----
g=$drive/vexa/group
run "report-records" "" "$beatreport" "$g"
run "report-recursive" "" "$beatreport" -r "$drive"
run "report-file" "" "$beatreport" "$g/Vexa1.dat"
SNAP_STDIN=$g/Vexa2.dat run "report-stdin-record" "" "$beatreport" -
SNAP_STDIN=$first run "report-stdin-rr" "" "$beatreport" -
run "report-rr" "" "$beatreport" --rr "$data"
for w in "--window 100 --step 100" "--window=100 --step=50" "--window 50 --step 10" "--window 3 --step 1" \
  "--unit s" "--window 2" "--step 0" "--window abc" "--unit h"; do
  # shellcheck disable=SC2086
  run "report-rr-window" "" "$beatreport" --rr $w "$data"
done
run "report-rr-file" "" "$beatreport" "$first"
run "report-csv" "" "$beatreport" -o @RUN@/table.csv "$g"
run "report-csv-rr" "" "$beatreport" --rr --output=@RUN@/table.csv "$data"
run "report-xlsx" "" "$beatreport" -o @RUN@/table.xlsx "$g"
run "report-xlsx-rr" "" "$beatreport" --rr --window 50 --step 25 -o @RUN@/table.xlsx "$data"
run "report-png" "" "$beatreport" --png @RUN@/shots "$g"
run "report-png-recursive" "" "$beatreport" -r --png @RUN@/shots -j 2 "$drive"
run "report-missing" "" "$beatreport" "$data/missing"
run "report-empty-folder" "" "$beatreport" "$scratch/runs/report-empty-folder"
run "report-no-path" "" "$beatreport"
for args in "--bogus" "-x" "--window" "-o" "--jobs 0" "-j abc" "--png" "--font-dir $data/missing --png @RUN@/s $g"; do
  # shellcheck disable=SC2086
  run "report-options" "" "$beatreport" $args
done

echo "$count runs written to $out"
