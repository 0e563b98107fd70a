# Sourced by the scripts that run the game's real window. In_xvfb NAME SECONDS "TOOLS" ARGS...
# runs the calling script again inside a virtual X display (SDL's dummy audio driver; a fresh work
# folder in ZEM_SMOKE_WORK, with its own config and data folders so no player's settings or tables
# are touched), bounded by SECONDS, and exits with its code; a missing tool skips the test (77).
# Inside the display it returns at once.
In_xvfb() {
  smoke_name=$1
  [ "${ZEM_SMOKE_INSIDE:-}" = 1 ] && return 0
  local name=$1 seconds=$2 tools=$3
  shift 3
  local tool
  for tool in Xvfb $tools; do
    if ! command -v "$tool" >/dev/null; then
      echo "$name: $tool is missing (scripts/install-deps installs it); skipped"
      exit 77
    fi
  done
  # Under the sanitizers, leaks of the system libraries behind SDL are not the game's.
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan_system_libs.supp"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  ZEM_SMOKE_INSIDE=1 ZEM_SMOKE_WORK=$work SDL_AUDIODRIVER=dummy \
    XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
    timeout "$seconds" bash "$(dirname "${BASH_SOURCE[0]}")/own_xvfb.sh" bash "$0" "$@"
  exit $?
}

# Waits at most 30 s for the game (pid) to end after what happened (e.g. "closing its window"),
# then sets code to its exit code and clears pid; fail is the calling script's.
Wait_for_game_end() {
  local after=$1
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the game did not end within 30 s of $after"
  wait "$pid"
  code=$?
  pid=
}

# Inside the display, for a script that plays the window and reads the game's trace ($trace, the
# game's pid in $pid, its window in $window):
# fail says what went wrong with the game's stderr and the trace's menu, game, key, end and
# message lines, stops the game and exits 1.
fail() {
  echo "$smoke_name: $*"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  echo "--- stderr"; cat "$ZEM_SMOKE_WORK/stderr.txt" 2>/dev/null
  echo "--- trace"; grep -E " (menu|game|key|end|message) " "$trace" 2>/dev/null
  exit 1
}

# Waits until the trace holds at least $2 lines matching the pattern $1 (a grep -E expression
# after the time), for at most $3 seconds; false when the game ended first or the time ran out.
wait_for() {
  local pattern=$1 count=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    [ "$(grep -cE "^[0-9]+ $pattern" "$trace" 2>/dev/null)" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Holds key $1 for $2 seconds (a quarter of a second unless told), as a finger would.
press() {
  xdotool keydown --window "$window" "$1" && sleep "${2:-0.25}" && xdotool keyup --window "$window" "$1" ||
    fail "could not send $1"
}
