#!/usr/bin/env bash
# The message box, drawn in the game's window, under a virtual X display:
#   box_keys_under_xvfb.sh ZEM_PINBALL CLOSE_WINDOW
# Every key is pressed, held a moment and released (as a player does), in the game's window.
# 1. No sound output (an audio driver that does not exist): the message about the sound output
#    shows, and with no speech service goes to standard error too. A letter does not close the
#    box; Enter, keypad Enter, Escape and Space each do, and the game ends with exit code 1.
# 2. A setting that cannot be saved (no folder for the settings file), changed in the settings
#    menu: Enter, keypad Enter, Escape and Space each close the box and the menu goes on without
#    the key: no "key down" of it in the trace, no menu action (Enter would change the setting
#    again, Escape would leave the menu), and Down then moves to the next item.
# 3. Closing the window while a box shows (a damaged setting's message at the start) ends the game
#    as a close does, with exit code 0.
set -uo pipefail
if [[ "${1:-}" != "--inside" ]]; then
  for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "box_keys_under_xvfb: $tool is missing (scripts/install-deps installs it); skipped"
      exit 77
    fi
  done
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/../scenarios/lsan_system_libs.supp"
  # A message tries the speech service, and libspeechd's leak is told apart only by a full stack.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
  exec timeout 270 bash "$(dirname "$0")/../scenarios/own_xvfb.sh" bash "$0" --inside "$@"
fi
program=$2
close_window=$3
title='Zem Pinball Vantor'
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
failures=0
declare -A code_of=([Return]=28 [KP_Enter]=156 [Escape]=1 [space]=57)

# Waits up to $3 tenths of a second for a line of file $2 to match $1; false when none does.
wait_for_line() {
  for _ in $(seq "$3"); do
    grep -q -- "$1" "$2" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { grep -q -- "$1" "$2" 2>/dev/null; return; }
    sleep 0.1
  done
  return 1
}

# Waits up to 60 s for the game to end; sets code to its exit code.
wait_for_end() {
  code=""
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then code=timeout; kill -9 "$pid"; fi
  wait "$pid"
  local status=$?
  [[ $code == timeout ]] || code=$status
  pid=""
}

# Starts the game (the environment given) with a trace and the settings file $settings, and waits
# for its window.
settings=""
start_game() {
  rm -rf "$work/config" "$work/trace" "$work/stderr"
  mkdir -p "$work/config/zem-pinball"
  [[ -n "$settings" ]] && printf '%s' "$settings" >"$work/config/zem-pinball/settings.toml"
  env "$@" "$program" --trace "$work/trace" 2>"$work/stderr" &
  pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
  # The keys go to the window with the focus (there is no window manager to give it).
  for _ in $(seq 50); do
    [[ -n "$window" ]] || break
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]] && break
    sleep 0.1
  done
}

# A key as the player presses it: down, held, up.
press() {
  xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"
}

# Holds a key down until the trace has a line matching $2 (at most 30 s): a key pressed while the
# menu speaks is taken when the menu next reads the keys.
hold_until() {
  xdotool keydown "$1"
  wait_for_line "$2" "$work/trace" 300
  local found=$?
  xdotool keyup "$1"
  return $found
}

fail() {
  echo "FAIL $1"; failures=$((failures + 1))
  echo "--- stderr"; cat "$work/stderr" 2>/dev/null
  echo "--- trace (end)"; tail -n 25 "$work/trace" 2>/dev/null
  [[ -n "$pid" ]] && { kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""; }
}

# 1. The message about no sound output; the game ends after it.
for key in Return KP_Enter Escape space; do
  start_game SDL_AUDIODRIVER=no-such-driver
  if ! wait_for_line " message No sound output could be opened" "$work/trace" 600; then
    fail "no sound, $key: no message box appeared"; continue
  fi
  sleep 0.3
  press a  # not an answer
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then fail "no sound, $key: the box closed on a letter"; continue; fi
  press "$key"
  wait_for_end
  if [[ $code != 1 ]]; then fail "no sound, $key: exit code $code, expected 1"; continue; fi
  if ! grep -q "^No sound output could be opened: .*Check that a sound server" "$work/stderr"; then
    fail "no sound, $key: the message is not on standard error"; continue
  fi
  echo "ok   no sound: $key closes the box, the game ends with 1"
done

# 2. A setting that cannot be saved, in the settings menu; the game goes on.
for key in Return KP_Enter Escape space; do
  start_game SDL_AUDIODRIVER=dummy
  rm -rf "$work/config/zem-pinball" && touch "$work/config/zem-pinball"  # no folder for the file
  reached=""
  wait_for_line " menu main 0$" "$work/trace" 600 && reached="the main menu" &&
    hold_until e " menu main 2$" && reached="its Settings item" &&
    hold_until Return " menu settings 0$" && reached="the settings menu" &&
    hold_until Down " menu settings 1$" && hold_until Down " menu settings 2$" && reached=all
  if [[ $reached != all ]]; then
    fail "settings, $key: the speech volume in the settings menu was not reached (${reached:-nothing} was)"
    continue
  fi
  if ! hold_until Right " message The settings cannot be saved"; then
    fail "settings, $key: no message box appeared"; continue
  fi
  sleep 0.3
  press "$key"
  sleep 0.5
  if ! hold_until Down " menu settings 3$"; then
    fail "settings, $key: the box stayed up, or the menu took $key (Down moved nothing)"; continue
  fi
  after=$(sed -n '/ message The settings cannot be saved/,$p' "$work/trace")
  if grep -q " key down ${code_of[$key]}$" <<<"$after"; then
    fail "settings, $key: the game saw the key that closed the box"; continue
  fi
  if grep -q " settings volume " <<<"$after" || grep " menu " <<<"$after" | grep -vq " menu settings 3$"; then
    fail "settings, $key: the menu acted on the key that closed the box"; continue
  fi
  if ! kill -0 "$pid" 2>/dev/null; then fail "settings, $key: the game ended"; continue; fi
  kill -9 "$pid"; wait "$pid" 2>/dev/null; pid=""
  echo "ok   settings: $key closes the box, the menu goes on without it"
done

# 3. The window closed while a box shows.
settings=$'[output]\nmono = "maybe"\n'
start_game SDL_AUDIODRIVER=dummy
if ! wait_for_line " message The settings file held a value" "$work/trace" 600; then
  fail "close: no message box appeared"
else
  sleep 0.3
  "$close_window" "$window"
  wait_for_end
  if [[ $code != 0 ]]; then fail "close: exit code $code, expected 0"; else echo "ok   closing the window while the box shows ends the game with 0"; fi
fi
exit $((failures > 0))
