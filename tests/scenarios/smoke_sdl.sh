#!/usr/bin/env bash
# Smoke test of the real game: starts it with its SDL window in a virtual X display (SDL's dummy
# audio driver), presses a key in the window, closes the window, and checks that the trace saw the
# key and that the game ended with exit code 0.
#   smoke_sdl.sh PROGRAM CLOSE_WINDOW_TOOL
set -uo pipefail

program=$1
close_window=$2
key=F11 key_code=87   # a key the game gives no meaning, so the run stays where it is
title='Zem Pinball Vantor'

source "$(dirname "$0")/in_xvfb.sh"
In_xvfb smoke_sdl 120 "xdotool" "$@"

# Inside the virtual display from here on.
work=$ZEM_SMOKE_WORK
trace=$work/trace.txt
fail() {
  echo "smoke_sdl: $*"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  echo "--- stderr"; cat "$work/stderr.txt" 2>/dev/null
  echo "--- trace"; cat "$trace" 2>/dev/null
  exit 1
}

"$program" --trace "$trace" 2>"$work/stderr.txt" &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$window" ] || fail "no window titled \"$title\" appeared"
xdotool windowfocus --sync "$window" || fail "could not focus the window"
sleep 0.2 # the key waits in the event queue until the game next yields; the logo lasts 3.8 s
xdotool key "$key" || fail "could not send $key"
sleep 0.2
"$close_window" "$window" || fail "could not ask the window to close"

Wait_for_game_end "closing its window"

grep -qx "[0-9]* key down $key_code" "$trace" || fail "the trace has no \"key down $key_code\""
grep -qx "[0-9]* end 0" "$trace" || fail "the trace does not end with \"end 0\""
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
echo "smoke_sdl: window opened, $key seen as key down $key_code, closed with exit code 0"
