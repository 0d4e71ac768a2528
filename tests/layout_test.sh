#!/usr/bin/env bash
# Which way the dependencies run, checked on the includes. The libraries'
# link lines catch most uses that go the wrong way, but not one that needs
# only a header (an inline function, a constant, a type): this test does.
#
# Each rule names a folder (its own files, not those of its subfolders) or
# a single file, and what its files may include from the project: whole
# folders, or single headers. The order is the one platform/CMakeLists.txt
# draws: text and ports at the bottom, then pixels, pc and host; the pulse
# sensor, the numbers and the drawing stand beside or above the platform.
# The ground floor (base/) is below them all: every place may include it,
# and it includes nothing else of the project.
#
#   tests/layout_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

below_pc="platform/pc platform/pixels platform/ports platform/text"
rules=(
  "base                 | base"
  # A program's entry in the registry names only what every program has.
  "programs             | "
  "platform/text        | platform/text"
  "platform/ports       | platform/ports"
  "platform/modules     | platform/modules"
  "platform/pixels      | platform/pixels platform/text"
  "platform/pc          | $below_pc"
  "platform/host        | platform/host platform/modules $below_pc"
  "platform/host/sdl    | platform/host $below_pc"
  "platform/host/no_window | platform/host $below_pc"
  # The numbers link nothing of the platform, nor anything else.
  "analysis             | analysis"
  # The record files on the disk: the numbers' bytes through base's files.
  "records              | records analysis"
  # The RR files are a library that needs nothing, for the pure tests.
  "sensor/rr_file.h     | "
  "sensor/rr_file.cpp   | sensor/rr_file.h"
  # So is the serial kits' line reader, which the web page compiles too.
  "sensor/serial/kit_lines.h     | "
  "sensor/serial/kit_lines.cpp   | sensor/serial/kit_lines.h"
  "sensor/serial/pulse_line.h    | "
  "sensor/serial/pulse_line.cpp  | sensor/serial/pulse_line.h sensor/beat_source.h"
  # The sensors stand on the PC and its ports, never on the hosts: the
  # choice of a sensor and its option are their own, and the runner only
  # hands the program's options over.
  "sensor               | sensor sensor/ble sensor/serial $below_pc"
  "sensor/ble           | sensor sensor/ble sensor/serial platform/modules $below_pc"
  "sensor/serial        | sensor sensor/serial $below_pc"
  "sensor/web           | sensor sensor/serial sensor/web $below_pc"
  "sensor/ble/web       | sensor sensor/ble sensor/web $below_pc"
  "sensor/serial/web    | sensor/serial sensor/web $below_pc"
  # The result screen is drawn on a PC; it knows nothing of the hosts.
  "drawing              | drawing analysis $below_pc"
)

failed=0
for rule in "${rules[@]}"; do
  place=$(echo "${rule%%|*}" | xargs)
  read -r -a allowed <<<"${rule#*|}"
  allowed+=(base)
  if [ -d "$place" ]; then
    files=$(find "$place" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  else
    files=$(find "$place" -maxdepth 0 -type f 2>/dev/null || true)
  fi
  if [ -z "$files" ]; then
    # A rule that checks nothing is out of date, not passed.
    echo "layout: '$place' holds no source files; update the rules of $0"
    failed=1
    continue
  fi
  for file in $files; do
    while IFS=: read -r line header; do
      ok=0
      for a in "${allowed[@]}"; do
        if [ "$header" = "$a" ] || [ "$(dirname "$header")" = "$a" ]; then ok=1; fi
      done
      if [ "$ok" = 0 ]; then
        echo "layout: $file:$line includes \"$header\"; $place may include only: ${allowed[*]:-nothing of the project}"
        failed=1
      fi
    done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/' || true)
  done
done
# The stand-ins of a build without some host piece are chosen by CMake
# (beat_stand_ins in the root CMakeLists.txt), so no source shared by the
# builds asks which build it is in; only a web/ folder is the page's alone.
while IFS= read -r hit; do
  echo "layout: $hit: a shared source asks which build it is in; give the part a stand-in (beat_stand_ins) instead"
  failed=1
done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' \
           '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(__EMSCRIPTEN__|BEAT_HAVE_BROWSER|BEAT_HAVE_WINDOW|BEAT_NO_)' \
           base platform programs sensor analysis drawing recorder analyser report |
         grep -vE '^([^:]*/)?web/' || true)

[ "$failed" = 0 ] && echo "layout: every include runs the way the libraries depend"
exit "$failed"
