# Functions for driving a program in a real window on a private X server.
# Source this file from a POSIX shell script; every function returns
# non-zero (after saying why on standard error) when it cannot do its job,
# and xh_fail ends the script. Tools used: Xvfb, xdotool, setxkbmap,
# ImageMagick's import, and xwin (this folder's helper, path in XH_XWIN).
#
#   xh_start_xvfb               start Xvfb on the first free display from :97,
#                               export DISPLAY, set a us,ru keyboard map so
#                               that xdotool can type Cyrillic; everything is
#                               stopped when the script exits
#   xh_run PROGRAM ARGS...      start a program in the background (stdin from
#                               /dev/null, output in $XH_WORK/stdout, stderr);
#                               its pid is XH_PID
#   xh_wait_window NAME         wait until a window of the program NAME is
#                               shown; its id is XH_WINDOW, and it has the
#                               keyboard
#   xh_title                    the title of XH_WINDOW, UTF-8
#   xh_type TEXT [DELAY_MS], xh_key KEY...
#                               type text (Latin and Cyrillic) or named keys
#                               (Return, Escape, BackSpace, Up, F1, ...)
#   xh_capture FILE.png         the window's pixels as the screen shows them
#   xh_compare SHOT REF SCALE   the capture against the program's screenshot
#   xh_expect_window REF SCALE NAME
#                               wait until the window shows REF (captures
#                               kept as NAME.png and NAME-diff.png)
#   xh_close                    close the window as a window manager would
#   xh_wait_exit SECONDS        wait for the program to end; status in XH_STATUS
#   xh_wait_file FILE SECONDS, xh_wait_lines FILE N SECONDS
#
# Waits end as soon as what they wait for is there, so their limits are
# generous (XH_LONG seconds where a caller has no reason to choose): a
# loaded machine may take many seconds for what takes milliseconds alone,
# and a limit only has to keep a broken run from hanging.
#
# XH_WORK is a fresh folder for the run; XH_KEEP, set before this file is
# sourced, names a folder where the files of a failed run are kept. It is
# emptied first, so that it never shows an earlier run's files.

XH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/xvfb_harness.XXXXXX") || exit 2
if [ -n "${XH_KEEP:-}" ]; then rm -rf "$XH_KEEP"; fi
XH_XVFB_PID=""
XH_PID=""
XH_WINDOW=""
XH_STATUS=""
XH_FAILED=0
XH_LONG=60

# The programs started from here must use the private X server, not a
# Wayland session that the environment may name. Libraries under the window
# (the X client library, D-Bus, the GL driver) keep allocations until exit
# that LeakSanitizer would count against the program.
unset WAYLAND_DISPLAY
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export ASAN_OPTIONS

xh_say() { printf '%s\n' "$*" >&2; }

xh_cleanup() {
  if [ -n "$XH_PID" ] && kill -0 "$XH_PID" 2>/dev/null; then
    kill "$XH_PID" 2>/dev/null
    sleep 0.2
    kill -9 "$XH_PID" 2>/dev/null
  fi
  if [ -n "$XH_XVFB_PID" ]; then
    kill "$XH_XVFB_PID" 2>/dev/null
    wait "$XH_XVFB_PID" 2>/dev/null
  fi
  if [ "$XH_FAILED" -ne 0 ] && [ -n "${XH_KEEP:-}" ]; then
    mkdir -p "$XH_KEEP" && cp -r "$XH_WORK"/. "$XH_KEEP"/ 2>/dev/null
    xh_say "files of the failed run kept in $XH_KEEP"
  fi
  rm -rf "$XH_WORK"
}
trap xh_cleanup EXIT
trap 'exit 130' INT TERM HUP

xh_fail() {
  XH_FAILED=1
  xh_say "FAIL: $*"
  for f in stdout stderr; do
    if [ -s "$XH_WORK/$f" ]; then
      xh_say "--- program $f:"
      head -c 4000 "$XH_WORK/$f" >&2
    fi
  done
  exit 1
}

# Polls a shell condition every 50 ms until it holds or SECONDS have passed
# on the clock (at least that long, however slowly the condition runs).
xh_poll() {
  xh_until=$(($(date +%s) + $(awk "BEGIN { print int($1) + 1 }")))
  shift
  while :; do
    if eval "$*"; then return 0; fi
    [ "$(date +%s)" -lt "$xh_until" ] || return 1
    sleep 0.05
  done
}

xh_start_xvfb() {
  xh_n=${XH_FIRST_DISPLAY:-97}
  while [ "$xh_n" -lt 400 ]; do
    if [ ! -e "/tmp/.X$xh_n-lock" ] && [ ! -e "/tmp/.X11-unix/X$xh_n" ]; then
      # -noreset keeps the keyboard map set below: by default the server
      # resets it whenever its last client disconnects.
      Xvfb ":$xh_n" -screen 0 "${XH_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
        >"$XH_WORK/xvfb.log" 2>&1 </dev/null &
      XH_XVFB_PID=$!
      # Another run may try the same number at the same moment. The lock
      # file names the server that won it, so a server that answers is
      # only taken for ours when the lock holds our pid; the loser's server
      # exits, and the loop goes on to the next number.
      if xh_poll 20 "! kill -0 $XH_XVFB_PID 2>/dev/null || { [ \"\$(tr -d ' ' 2>/dev/null <'/tmp/.X$xh_n-lock')\" = $XH_XVFB_PID ] && DISPLAY=:$xh_n timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1; }" &&
        kill -0 "$XH_XVFB_PID" 2>/dev/null; then
        DISPLAY=":$xh_n"
        export DISPLAY
        # With a Cyrillic group in the map xdotool types Russian letters,
        # capitals included, through real key codes; without it, it remaps
        # a spare key for each letter, and a client that reads the new map
        # late gets the wrong letters.
        timeout 5 setxkbmap -layout us,ru >/dev/null 2>&1 ||
          xh_say "note: setxkbmap failed; Cyrillic typing may be unreliable"
        return 0
      fi
      kill "$XH_XVFB_PID" 2>/dev/null
      wait "$XH_XVFB_PID" 2>/dev/null
      XH_XVFB_PID=""
    fi
    xh_n=$((xh_n + 1))
  done
  xh_say "cannot start Xvfb on any display from :${XH_FIRST_DISPLAY:-97}"
  return 1
}

xh_run() {
  "$@" </dev/null >"$XH_WORK/stdout" 2>"$XH_WORK/stderr" &
  XH_PID=$!
}

# The title as a window manager shows it: the UTF-8 _NET_WM_NAME.
xh_title() {
  timeout 5 xprop -id "$XH_WINDOW" -notype _NET_WM_NAME 2>/dev/null |
    sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

# The window is found by its class, which is the program's name, so that a
# program may put what it shows in its title. Without a window manager
# nobody gives the new window the keyboard, so it is given here, and only a
# window that has it is taken. Each step is tried again until the time is
# up: xdotool ends with an X error, and finds nothing, when a window that it
# looks at is destroyed meanwhile (a program's own short-lived windows), and
# a window may go away between being found and being given the keyboard.
xh_has_window() {
  XH_WINDOW=$(timeout 10 xdotool search --onlyvisible --class "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$XH_WINDOW" ] &&
    timeout 10 xdotool windowfocus --sync "$XH_WINDOW" 2>/dev/null &&
    [ "$(timeout 10 xdotool getwindowfocus 2>/dev/null)" = "$XH_WINDOW" ]
}

xh_wait_window() {
  if ! xh_poll "${2:-$XH_LONG}" "xh_has_window '$1' || ! kill -0 $XH_PID 2>/dev/null" ||
    ! kill -0 "$XH_PID" 2>/dev/null; then
    xh_say "no window of $1 appeared within ${2:-$XH_LONG} s (or the program ended)"
    XH_WINDOW=""
    return 1
  fi
}

# Every call of an X tool has a time limit: a window or a server that has
# gone away must fail the test, not hang it. The limits leave room for a
# loaded machine; xdotool waits for the server after every key.
xh_type() { timeout 60 xdotool type --delay "${2:-30}" -- "$1"; }
xh_key() { timeout 60 xdotool key --delay 30 "$@"; }

# The window's size as WIDTHxHEIGHT.
xh_window_size() {
  timeout 5 xdotool getwindowgeometry "$XH_WINDOW" | awk '/Geometry:/ { print $2 }'
}

xh_capture() { timeout 10 import -window "$XH_WINDOW" "png:$1"; }

xh_compare() {
  "$XH_XWIN" compare "$1" "$2" "$3" "${1%.png}-diff.png"
}

# The presenter shows a change within a frame or two, but a loaded machine
# may take far longer: the window is captured until it shows REF, and the
# last difference is told when the time is up.
xh_window_shows() {
  xh_capture "$XH_WORK/$3.png" && xh_compare "$XH_WORK/$3.png" "$1" "$2" 2>"$XH_WORK/$3-compare.txt"
}

xh_expect_window() {
  xh_poll "${4:-$XH_LONG}" "xh_window_shows '$1' '$2' '$3'" && return 0
  cat "$XH_WORK/$3-compare.txt" >&2
  return 1
}

xh_close() { timeout 5 "$XH_XWIN" close "$XH_WINDOW"; }

xh_wait_exit() {
  if ! xh_poll "$1" "! kill -0 $XH_PID 2>/dev/null"; then
    xh_say "the program did not end within $1 s"
    return 1
  fi
  wait "$XH_PID"
  XH_STATUS=$?
  XH_PID=""
  return 0
}

xh_wait_file() { xh_poll "$2" "[ -s '$1' ]" || { xh_say "no $1 within $2 s"; return 1; }; }

xh_wait_lines() {
  xh_poll "$3" "[ -f '$1' ] && [ \$(wc -l <'$1') -ge $2 ]" ||
    { xh_say "$1 has fewer than $2 lines after $3 s"; return 1; }
}
