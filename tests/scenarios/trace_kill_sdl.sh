#!/usr/bin/env bash
# The trace survives a kill: starts the real game with its SDL window in a virtual X display (SDL's
# dummy audio driver) and a trace file, waits until the trace shows the logo playing, kills the
# game with SIGKILL, and checks that the file holds every line up to then, whole.
#   trace_kill_sdl.sh PROGRAM
set -uo pipefail

program=$1

source "$(dirname "$0")/in_xvfb.sh"
In_xvfb trace_kill_sdl 120 "" "$@"

work=$ZEM_SMOKE_WORK
trace=$work/trace.txt
fail() {
  echo "trace_kill_sdl: $*"
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  echo "--- stderr"; cat "$work/stderr.txt" 2>/dev/null
  echo "--- trace"; cat "$trace" 2>/dev/null
  exit 1
}

"$program" --trace "$trace" 2>"$work/stderr.txt" &
pid=$!

# The logo lasts 3.8 s; its play line must reach the file well inside it, with the game running.
played=
for _ in $(seq 100); do
  if grep -q "^[0-9]* play b[0-9]* sounds/logo.wav " "$trace" 2>/dev/null; then played=1; break; fi
  kill -0 "$pid" 2>/dev/null || fail "the game ended before its trace showed the logo"
  sleep 0.02
done
[ -n "$played" ] || fail "the logo's play line did not reach the trace file within 2 s"
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=

# Every line up to the logo's play: the five game sounds, the menu sounds, the logo, each whole.
[ "$(tail -c 1 "$trace" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last line is cut short"
for source in sounds/ballmove.wav sounds/ScanBeep.wav sounds/Flipper.wav sounds/ScanWait.wav \
              sounds/ProxBeep.wav sounds/pausedLp.wav sounds/logo.wav; do
  grep -q "^[0-9]* create b[0-9]* $source\$" "$trace" || fail "no \"create\" line for $source"
done
grep -q " end " "$trace" && fail "a killed run has an \"end\" line"
echo "trace_kill_sdl: killed while the logo played; $(wc -l <"$trace") whole lines in the trace"
