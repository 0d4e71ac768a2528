#!/bin/bash
# Compares two folders written by snapshot.sh and prints each difference:
# runs that only one has, a changed exit status, changed standard output or
# error and text files as unified diffs (carriage returns shown as \r),
# records and other binary files by their first differing bytes, and
# screenshots by the pixels that differ. Exits 0 when the two are identical,
# 1 when they differ.
#
# Usage: tests/behaviour/compare.sh A B
set -u
if [ $# -ne 2 ] || [ ! -d "$1" ] || [ ! -d "$2" ]; then
  echo "usage: $0 SNAPSHOT_A SNAPSHOT_B" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
a=$(cd "$1" && pwd) b=$(cd "$2" && pwd)
lines=${COMPARE_LINES:-40}
different=0

say() { different=1; printf '%s\n' "$*"; }

# Shows a text file with its carriage returns visible.
visible() { sed 's/\r/\\r/g' "$1"; }

# A run that only one snapshot has is named once, not by each of its files.
while IFS= read -r run; do
  if [ ! -d "$a/$run" ]; then
    say "run only in B: $run"
  elif [ ! -d "$b/$run" ]; then
    say "run only in A: $run"
  fi
done < <( (cd "$a" && ls; cd "$b" && ls) | LC_ALL=C sort -u)

while IFS= read -r path; do
  if [ ! -d "$a/${path%%/*}" ] || [ ! -d "$b/${path%%/*}" ]; then continue; fi
  if [ ! -e "$a/$path" ]; then
    say "only in B: $path"
    continue
  elif [ ! -e "$b/$path" ]; then
    say "only in A: $path"
    continue
  fi
  cmp -s "$a/$path" "$b/$path" && continue
  case "$path" in
    */status) say "$path: exit status $(cat "$a/$path") -> $(cat "$b/$path")" ;;
    *.png|*.PNG)
      say "$path: screenshot differs: $(/usr/bin/python3 "$here/png_diff.py" "$a/$path" "$b/$path" 2>&1)" ;;
    *)
      if grep -Iq . "$a/$path" && grep -Iq . "$b/$path" || [ ! -s "$a/$path" ] || [ ! -s "$b/$path" ]; then
        say "$path differs:"
        diff -u --label "A/$path" --label "B/$path" <(visible "$a/$path") <(visible "$b/$path") |
          head -n "$lines" | sed 's/^/    /'
      else
        say "$path: bytes differ ($(stat -c %s "$a/$path") -> $(stat -c %s "$b/$path") bytes); first:"
        cmp -l "$a/$path" "$b/$path" 2>&1 | head -n 5 | sed 's/^/    /'
      fi ;;
  esac
done < <( (cd "$a" && find . -type f; cd "$b" && find . -type f) | sed 's|^\./||' | LC_ALL=C sort -u)

if [ "$different" = 0 ]; then
  echo "identical: $(find "$a" -mindepth 1 -maxdepth 1 -type d | wc -l) runs"
fi
exit "$different"
