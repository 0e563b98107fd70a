#!/usr/bin/env bash
# A session in the real window, recorded and played again: starts the game in a virtual X display
# (SDL's dummy audio driver, which pulls on a thread of its own in real time) with --trace, and
# plays as a player would with xdotool: the menus, a game with a serve and flipper shots, a pause,
# the focus taken by another window and given back, then the exit sequence. The session keeps its
# journal among the last 10 (11 older ones wait there: the oldest two go); replayed headless, it
# gives the session's trace byte for byte. A session with Keep = "False" in [Journal] keeps none.
#   journal_sdl.sh PROGRAM CLOSE_WINDOW_TOOL
set -uo pipefail

program=$1
close_window=$2
title='Zem Pinball Vantor'

source "$(dirname "$0")/in_xvfb.sh"
In_xvfb journal_sdl 170 "xdotool xmessage" "$@"

work=$ZEM_SMOKE_WORK
trace=$work/trace.txt

kept=$XDG_STATE_HOME/zem-pinball/journals
mkdir -p "$kept"
for n in 01 02 03 04 05 06 07 08 09 10 11; do echo old >"$kept/200001$n-000000-1.journal"; done
"$program" --trace "$trace" 2>"$work/stderr.txt" &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$window" ] || fail "no window titled \"$title\" appeared"
xdotool windowfocus --sync "$window" || fail "could not focus the window"

wait_for "menu main 0" 1 30 || fail "the main menu did not open after the logo"
press Return                                    # Start
wait_for "play b[0-9]+ tables/title_" 1 30 || fail "the table selection announced no title"
press Return                                    # load the first table
wait_for "menu options 0" 1 30 || fail "the options menu did not open after the load"
press Return                                    # Play
wait_for "game start" 1 30 || fail "Play started no game"
sleep 1.5
press space 0.6                                 # launch
for shot in Left Right Control_L Left Right; do
  sleep 0.4
  press "$shot" 0.15                            # flipper shots, wherever the ball is
done
press F8                                        # pause
sleep 0.8
# The focus goes to another window and comes back.
xmessage -geometry 100x40+650+500 away &
other=$!
away=$(timeout 10 xdotool search --sync --onlyvisible --name "^xmessage\$" | head -n 1)
[ -n "$away" ] && xdotool windowfocus --sync "$away"
sleep 0.6
xdotool windowfocus --sync "$window" || fail "could not give the focus back"
kill "$other" 2>/dev/null; wait "$other" 2>/dev/null
sleep 0.4
press F8                                        # play on
sleep 0.8
press Escape                                    # give the game up
wait_for "game over" 1 30 || fail "Escape did not end the game"
wait_for "menu options 0" 2 30 || fail "the options menu did not come back after the game"
press Escape
wait_for "menu main 0" 2 30 || fail "the main menu did not come back after the options"
press Escape                                    # the exit sequence

Wait_for_game_end "the exit sequence"
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
grep -q " key lose-keyboard" "$trace" || fail "the trace saw no loss of the focus"
journal=$(ls "$kept" | grep -v '^200001' | head -n 1)
[ -n "$journal" ] || fail "the session kept no journal"
journal=$kept/$journal
[ "$(ls "$kept" | wc -l)" -eq 10 ] || fail "$(ls "$kept" | wc -l) journals kept, not 10"
[ ! -e "$kept/20000101-000000-1.journal" ] && [ ! -e "$kept/20000102-000000-1.journal" ] &&
  [ -e "$kept/20000103-000000-1.journal" ] || fail "not the oldest journals went"
[ "$(stat -c %a "$journal")" = 600 ] || fail "the journal is not the player's alone"
[ "$(stat -c %a "$kept")" = 700 ] || fail "the journals' folder is not the player's alone"

"$program" --replay "$journal" --trace "$work/replayed.txt" 2>"$work/replay-stderr.txt"
replay_code=$?
[ "$replay_code" -eq 0 ] || { cat "$work/replay-stderr.txt"; fail "the replay ended with $replay_code"; }
cmp -s "$trace" "$work/replayed.txt" || {
  diff "$trace" "$work/replayed.txt" | head -20
  fail "the replay's trace differs from the session's"
}

# With the setting off, a session keeps no journal.
mkdir -p "$XDG_CONFIG_HOME/zem-pinball"
printf '[Journal]\nKeep = "False"\n' >"$XDG_CONFIG_HOME/zem-pinball/settings.toml"
before=$(ls "$kept" | wc -l)
"$program" 2>"$work/stderr.txt" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$window" ] || fail "no window titled \"$title\" appeared the second time"
"$close_window" "$window" || fail "could not ask the window to close"
Wait_for_game_end "closing its window"
[ "$(ls "$kept" | wc -l)" -eq "$before" ] || fail "a session with Keep = \"False\" kept its journal"
echo "journal_sdl: a session of $(wc -l <"$trace") trace lines replayed to the same trace," \
  "journal $(stat -c %s "$journal") bytes"
