#!/usr/bin/env bash
# own_xvfb.sh COMMAND [ARG...]: runs COMMAND in a virtual X display of its own (800x600, 24 bits)
# and exits with its code. The X server picks a free display number itself (-displayfd), so tests
# started together never share one, as xvfb-run -a's look for a free number can let them: the one
# whose server lost the race runs in the other's display, and loses it when the other ends.
set -uo pipefail
dir=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
if ! read -r -t 30 number <"$dir/display"; then
  echo "own_xvfb: the X server did not start: $(cat "$dir/log")" >&2
  exit 1
fi
DISPLAY=:$number "$@"
code=$?
exit $code
