#!/usr/bin/env bash
# The message box under a virtual X display: box_keys_under_xvfb.sh ZEM_PINBALL
# The game starts with a sound system that cannot open (no such audio driver), so it shows its
# message about the sound output. With no speech service the message goes to standard error too;
# the box waits for the player; a letter does not close it; Enter and Escape sent to the box each
# close it and the game ends with exit code 1.
set -uo pipefail
if [[ "${1:-}" != "--inside" ]]; then
  for tool in xvfb-run xdotool xprop xwininfo; do
    if ! command -v "$tool" >/dev/null; then
      echo "box_keys_under_xvfb: $tool is missing (scripts/install-deps installs it); skipped"
      exit 77
    fi
  done
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/../scenarios/lsan_system_libs.supp"
  exec timeout 150 xvfb-run -a -s "-screen 0 800x600x24" bash "$0" --inside "$1"
fi
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
failures=0

# The box: the window that is transient for another window of the screen (SDL makes it transient
# for the game's), once it is mapped.
find_box() {
  local id ids target
  ids=$(xwininfo -root -children | awk '/^ +0x/ {print $1}')
  for id in $ids; do
    target=$(xprop -id "$id" WM_TRANSIENT_FOR 2>/dev/null | awk '/window id/ {print $NF}')
    [[ -n "$target" && "$target" != "0x0" && "$target" != "$id" ]] || continue
    if grep -qx "$target" <<<"$ids" && xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# SDL's X11 box is drawn by a process SDL forks, which now and then fails to start in a loaded
# Xvfb (it crashes inside SDL before it maps a window); the game then goes on without the box, its
# message on standard error. Such a round is played again, twice at most.
keys=(Return Escape)
retries=0
while ((${#keys[@]})); do
  key=${keys[0]}
  keys=("${keys[@]:1}")
  SDL_AUDIODRIVER=no-such-driver "$program" 2>"$work/stderr" &
  pid=$!
  box=""
  for _ in $(seq 300); do
    box=$(find_box) && break
    sleep 0.1
  done
  if [[ -z "$box" ]] && ! kill -0 "$pid" 2>/dev/null && ((retries < 2)) &&
     grep -q "^No sound output could be opened" "$work/stderr"; then
    echo "again $key: SDL's box did not start"; wait "$pid"
    retries=$((retries + 1)); keys=("$key" "${keys[@]}"); continue
  fi
  if [[ -z "$box" ]]; then
    echo "FAIL $key: no message box appeared"; cat "$work/stderr"
    kill -0 "$pid" 2>/dev/null && echo "(the game still runs)"; xwininfo -root -children | grep 0x
    failures=$((failures + 1)); kill -9 "$pid" 2>/dev/null; wait "$pid"; continue
  fi
  sleep 1  # the box reads its events a moment after it shows
  xdotool key a  # not an answer
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $key: the box closed on a letter"; failures=$((failures + 1)); wait "$pid"; continue
  fi
  # A key sent before the box reads its events is lost: a few tries, a second apart. The box is
  # closed when its window is gone; the program may take a while longer to end (a sanitizer's
  # leak check).
  closed=""
  for _ in 1 2 3 4 5; do
    xdotool key --window "$box" "$key"
    for _ in $(seq 10); do
      if ! xwininfo -id "$box" >/dev/null 2>&1; then closed=1; break; fi
      sleep 0.1
    done
    [[ -n "$closed" ]] && break
  done
  if [[ -z "$closed" ]]; then
    echo "FAIL $key: the box stayed up"; failures=$((failures + 1)); kill -9 "$pid"; wait "$pid"; continue
  fi
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $key: the game did not end after its box"; failures=$((failures + 1)); kill -9 "$pid"; wait "$pid"; continue
  fi
  wait "$pid"
  code=$?
  if [[ $code -ne 1 ]]; then echo "FAIL $key: exit code $code, expected 1"; failures=$((failures + 1)); fi
  if ! grep -q "^No sound output could be opened: .*Check that a sound server" "$work/stderr"; then
    echo "FAIL $key: the message is not on standard error:"; cat "$work/stderr"; failures=$((failures + 1))
  fi
  echo "ok   $key closes the box"
done
exit $((failures > 0))
