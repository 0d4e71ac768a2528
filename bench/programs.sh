#!/usr/bin/env bash
# Whole-process timings of the three programs, side by side in one run,
# with hyperfine. Prints the ratios that matter where a user or a script
# waits:
#
#   - beatview --display=headless on one record, against /bin/true, both
#     started through sh -c, and both executed directly with their keys on
#     a pipe, as a script starts a program; and the shared objects such a
#     run maps;
#   - beatreport -r over many records (CSV only): the default number of jobs
#     against -j 1 (wall time and CPU time), with the other cores idle and
#     with every core kept busy, and against reading the same files once
#     with cat; with --png on fewer records, the default against -j 1;
#   - a virtual-time recording of 110 beats: simulated seconds per wall
#     second;
#   - with Xvfb and Xlib at hand, the time from starting beatview in a
#     window to its first picture on the X screen.
#
# Usage: bench/programs.sh [BUILD_DIR]    (default build/release)
# Environment: BEAT_BENCH_RECORDS (10000), BEAT_BENCH_PNG_RECORDS (200),
# BEAT_BENCH_BUSY=0 to skip the runs on a busy machine.
#
# The figures are medians of runs that hyperfine takes in turn, so that
# the load of a shared machine falls on both sides of a ratio alike.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build/release}")
records=${BEAT_BENCH_RECORDS:-10000}
png_records=${BEAT_BENCH_PNG_RECORDS:-200}
busy=${BEAT_BENCH_BUSY:-1}

beatrec=$build/recorder/beatrec
beatview=$build/analyser/beatview
beatreport=$build/report/beatreport
for p in "$beatrec" "$beatview" "$beatreport"; do
  [ -x "$p" ] || { echo "programs.sh: $p is not built" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "programs.sh: hyperfine is not installed" >&2; exit 2; }

work=$(mktemp -d)
loaders=()
xvfb=
cleanup() {
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max
median() { awk -F, -v n="$2" 'NR == n + 1 { print $4 }' "$1"; }
cpu() { awk -F, -v n="$2" 'NR == n + 1 { print $5 + $6 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f ms", a * 1000 }'; }
# hf CSV [hyperfine options] COMMAND...: the commands' runs are taken in
# rounds, every command once a round in turn, so that a machine whose load
# changes during the run weighs on all sides of a ratio alike (hyperfine
# alone makes all runs of one command before the next). The CSV is
# hyperfine's, made from all rounds: the median of every run, and the
# user and system time per run.
rounds=${BEAT_BENCH_ROUNDS:-5}
hf() {
  local csv=$1; shift
  local args=() runs=10 warmup=0
  while [ $# -gt 0 ]; do
    case $1 in
      -r) runs=$2; shift 2 ;;
      -w) warmup=$2; shift 2 ;;
      -S | --prepare) args+=("$1" "$2"); shift 2 ;;
      -*) args+=("$1"); shift ;;
      *) break ;;
    esac
  done
  local per=$(((runs + rounds - 1) / rounds)) jsons=()
  for ((round = 0; round < rounds; round++)); do
    jsons+=("$csv.$round.json")
    hyperfine --style none -w "$([ "$round" -eq 0 ] && echo "$warmup" || echo 0)" -r "$per" \
      "${args[@]}" --export-json "$csv.$round.json" "$@" >/dev/null
  done
  python3 - "$csv" "${jsons[@]}" <<'PY'
import json, statistics, sys
out, files = sys.argv[1], sys.argv[2:]
rows = None
for f in files:
    results = json.load(open(f))["results"]
    if rows is None:
        rows = [{"command": r["command"], "times": [], "user": 0.0, "system": 0.0} for r in results]
    for row, r in zip(rows, results):
        row["times"] += r["times"]
        row["user"] += r["user"] * len(r["times"])
        row["system"] += r["system"] * len(r["times"])
with open(out, "w") as csv:
    csv.write("command,mean,stddev,median,user,system,min,max\n")
    for row in rows:
        t, n = row["times"], len(row["times"])
        csv.write("%s,%f,%f,%f,%f,%f,%f,%f\n" % (row["command"].replace(",", " "), statistics.mean(t),
                  statistics.pstdev(t), statistics.median(t), row["user"] / n, row["system"] / n, min(t), max(t)))
PY
}

# ---------------------------------------------------------------- records
# One record per real series, made by the recorder itself in virtual time.
mkdir -p "$work/made"
rr_files=(data/rr/*.rr)
for i in "${!rr_files[@]}"; do
  mkdir -p "$work/made/$i"
  (cd "$work/made/$i" && printf 'abc\n' |
    "$beatrec" --display=headless --clock=virtual --sensor="sim:$OLDPWD/${rr_files[$i]}" >/dev/null)
done
made=("$work"/made/*/Vexa1.dat)

# The class: folders of 100 records each, the made records in turn.
per_folder=100
folders=$(((records + per_folder - 1) / per_folder))
for ((f = 0; f < folders; f++)); do
  dir=$work/class/group$f
  mkdir -p "$dir"
  for k in "${!made[@]}"; do
    names=()
    for ((n = k; n < per_folder && f * per_folder + n < records; n += ${#made[@]})); do
      names+=("$dir/Vexa$n.dat")
    done
    [ ${#names[@]} -gt 0 ] && tee "${names[@]}" <"${made[$k]}" >/dev/null
  done
done
mkdir -p "$work/pngclass"
cp -r "$work/class/group0" "$work/pngclass/"
for ((f = 1; f * per_folder < png_records; f++)); do cp -r "$work/class/group$f" "$work/pngclass/"; done

# beatview's drive C: with one record, and the keys that open it and end.
mkdir -p "$work/c/vexa/group"
cp "${made[0]}" "$work/c/vexa/group/Vexa1.dat"
printf 'group\n1\n\033' >"$work/view-keys"
printf 'abc\n' >"$work/rec-keys"

echo "== beatview --display=headless on one record, against /bin/true"
# hyperfine of this version cannot feed standard input, so both commands
# are started alike by sh -c, which opens the keys and execs the program:
# the sh is part of both sides, as a script that starts a program pays it.
# (Taking off a shell's start as hyperfine estimates it leaves /bin/true at
# about nothing, and no ratio.)
hf "$work/view.csv" -N -w 20 -r 300 \
  "sh -c 'exec /bin/true <$work/view-keys'" \
  "sh -c 'exec $beatview --display=headless --drive-c=$work/c <$work/view-keys'"
t_true=$(median "$work/view.csv" 1)
t_view=$(median "$work/view.csv" 2)
echo "   /bin/true $(ms "$t_true"), beatview $(ms "$t_view"): $(ratio "$t_view" "$t_true")x"
# Started directly, with the keys on a pipe and standard output on
# /dev/null: no shell on either side, so the ratio is the program's own
# start, run and end against the least a process costs.
cc -O2 -o "$work/keys_on_a_pipe" bench/keys_on_a_pipe.c
read -r t_true t_view < <("$work/keys_on_a_pipe" 300 "$work/view-keys" /bin/true -- \
  "$beatview" --display=headless --drive-c="$work/c")
echo "   direct, keys on a pipe: /bin/true $(ms "$t_true"), beatview $(ms "$t_view"): $(ratio "$t_view" "$t_true")x"
# The shared objects of a headless run, read from the running process.
mkfifo "$work/hold"
"$beatview" --display=headless --drive-c="$work/c" <"$work/hold" >/dev/null 2>&1 &
viewer=$!
exec 9>"$work/hold"
sleep 0.3
libs=$(awk '$6 ~ /\.so/ { n = split($6, p, "/"); print p[n] }' "/proc/$viewer/maps" | sort -u)
exec 9>&-
wait "$viewer" || true
echo "   shared objects mapped: $(echo "$libs" | wc -l) ($(echo $libs))"
startup=$(LD_DEBUG=statistics "$beatview" --display=headless --drive-c="$work/c" <"$work/view-keys" 2>&1 >/dev/null |
  awk '/total startup time in dynamic loader/ { print $(NF - 1), $NF }' | head -n 1)
[ -n "$startup" ] && echo "   dynamic loader at start-up: $startup"

report_rows() {  # label, csv
  local one def c1 cd
  one=$(median "$2" 1)
  def=$(median "$2" 2)
  c1=$(cpu "$2" 1)
  cd=$(cpu "$2" 2)
  echo "   $1: -j 1 $(ms "$one") (CPU $(ms "$c1")), default $(ms "$def") (CPU $(ms "$cd")):" \
    "wall $(ratio "$def" "$one")x, CPU $(ratio "$cd" "$c1")x"
}

echo "== beatreport -r over $records records, CSV only"
hf "$work/report.csv" -N -w 2 -r 15 \
  "$beatreport -r -j 1 -o $work/one.csv $work/class" \
  "$beatreport -r -o $work/default.csv $work/class" \
  "find $work/class -name *.dat -exec cat {} +"
report_rows "idle" "$work/report.csv"
echo "   default against cat of the same files: $(ratio "$(median "$work/report.csv" 2)" "$(median "$work/report.csv" 3)")x"
cmp -s "$work/one.csv" "$work/default.csv" || { echo "programs.sh: the tables differ" >&2; exit 1; }

if [ "$busy" != 0 ]; then
  for ((i = 0; i < $(nproc); i++)); do
    sh -c 'while :; do :; done' &
    loaders+=("$!")
  done
  hf "$work/busy.csv" -N -w 2 -r 15 \
    "$beatreport -r -j 1 -o $work/one.csv $work/class" \
    "$beatreport -r -o $work/default.csv $work/class"
  for pid in "${loaders[@]}"; do kill "$pid"; done
  loaders=()
  report_rows "every core busy" "$work/busy.csv"
fi

echo "== beatreport -r --png over $png_records records"
# Each run draws into empty folders: pictures left by the run before would
# make every name taken, and each run slower than the one before.
hf "$work/png.csv" -N -w 1 -r 3 --prepare "rm -rf $work/png1 $work/pngn" \
  "$beatreport -r -j 1 -o $work/one.csv --png $work/png1 $work/pngclass" \
  "$beatreport -r -o $work/default.csv --png $work/pngn $work/pngclass"
report_rows "idle" "$work/png.csv"

echo "== virtual-time recording of 110 beats"
series=data/rr/nsrdb-16265-seg171-normal.rr
# The simulated time of a recording is the played series' first 110 beats
# (the sensor starts on a beat's rising edge and the recording ends on the
# 111th), repeated from the start if it is shorter.
simulated=$(awk '!/^[[:space:]]*(#|$)/ { v[n++] = $1 } END { for (i = 0; i < 110; i++) s += v[i % n]; print s / 1000 }' "$series")
mkdir -p "$work/rec"
hf "$work/rec.csv" -S sh -w 2 -r 20 --prepare "rm -f $work/rec/*.dat" \
  "cd $work/rec && exec $beatrec --display=headless --clock=virtual --sensor=sim:$PWD/$series <$work/rec-keys"
t_rec=$(median "$work/rec.csv" 1)
echo "   $(basename "$series"): $simulated s simulated in $(ms "$t_rec"): $(ratio "$simulated" "$t_rec")x"

if command -v Xvfb >/dev/null && command -v cc >/dev/null && [ -f /usr/include/X11/Xlib.h ]; then
  echo "== beatview in a window under Xvfb: start to first picture"
  cc -O2 -o "$work/first_frame" bench/first_frame.c -lX11
  # Xvfb picks a free display itself and says which, so that the picture
  # is never looked for on another program's server.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "programs.sh: Xvfb did not start" >&2; exit 1; }
  display=:$(head -n 1 "$work/display")
  times=()
  for _ in $(seq 21); do
    # beatview says on standard error that the window closed before a
    # record was shown: first_frame ends it once the first picture is there.
    t=$(DISPLAY=$display "$work/first_frame" "$beatview" --display=window --scale=1 \
      --drive-c="$work/c" 2>>"$work/first_frame.err") || { cat "$work/first_frame.err" >&2; exit 1; }
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "   median %.1f ms (min %.1f, max %.1f) over %d runs\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
fi
