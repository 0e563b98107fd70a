#!/usr/bin/env bash
# The game's sound stream carries its name in the desktop's sound settings: starts a private
# PulseAudio server (its own runtime folder, a null sink, no other client), starts the game with
# its window in a virtual X display and SDL's PulseAudio driver, and checks with pactl that the
# game's sink input names the application and the stream "Zem Pinball Vantor".
#   stream_names_pulse.sh PROGRAM
set -uo pipefail

program=$1
name='Zem Pinball Vantor'

source "$(dirname "$0")/../scenarios/in_xvfb.sh"
In_xvfb stream_names_pulse 90 "pulseaudio pactl" "$@"

# Inside the virtual display from here on.
work=$ZEM_SMOKE_WORK
pid= server=
fail() {
  echo "stream_names_pulse: $*"
  echo "--- sink inputs"; pactl list sink-inputs 2>&1
  echo "--- game's stderr"; cat "$work/stderr.txt" 2>/dev/null
  echo "--- server's log"; tail -n 20 "$work/pulse.log" 2>/dev/null
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
}
trap 'cleanup; rm -rf "$work"' EXIT

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_RUNTIME_PATH
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load=module-native-protocol-unix --load=module-null-sink --log-target=stderr \
  >"$work/pulse.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "the private sound server did not start"

SDL_AUDIODRIVER=pulseaudio "$program" 2>"$work/stderr.txt" &
pid=$!
inputs=
for _ in $(seq 200); do
  inputs=$(pactl list sink-inputs 2>/dev/null)
  [ -n "$inputs" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the game ended before it opened its sound stream"
  sleep 0.1
done
[ -n "$inputs" ] || fail "no sound stream reached the server within 20 s"
grep -qF "application.name = \"$name\"" <<<"$inputs" || fail "the stream's application.name is not \"$name\""
grep -qF "media.name = \"$name\"" <<<"$inputs" || fail "the stream's media.name is not \"$name\""
echo "stream_names_pulse: the game's stream is \"$name\" (application and media name)"
