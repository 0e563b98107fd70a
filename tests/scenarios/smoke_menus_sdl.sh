#!/usr/bin/env bash
# Smoke test of the menus in the real window: starts the game in a virtual X display (SDL's dummy
# audio driver) and drives it with xdotool as a player would: from the main menu into the table
# selection, the options and a game, out of the game, back to the main menu, and shut down through
# the menu's exit sequence. Each key is sent once the trace shows the menu waiting for it.
#   smoke_menus_sdl.sh PROGRAM
set -uo pipefail

program=$1
title='Zem Pinball Vantor'

source "$(dirname "$0")/in_xvfb.sh"
In_xvfb smoke_menus_sdl 170 "xdotool" "$@"

work=$ZEM_SMOKE_WORK
trace=$work/trace.txt

"$program" --trace "$trace" 2>"$work/stderr.txt" &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$window" ] || fail "no window titled \"$title\" appeared"
xdotool windowfocus --sync "$window" || fail "could not focus the window"

wait_for "menu main 0" 1 30 || fail "the main menu did not open after the logo"
press Return                                    # Start (cuts the opening phrases short)
wait_for "play b[0-9]+ tables/title_" 1 30 || fail "the table selection announced no title"
press Return                                    # load the first table
wait_for "menu options 0" 1 30 || fail "the options menu did not open after the load"
press Return                                    # Play
wait_for "game start" 1 30 || fail "Play started no game"
sleep 1
press Escape                                    # give the game up
wait_for "game over" 1 30 || fail "Escape did not end the game"
wait_for "menu options 0" 2 30 || fail "the options menu did not come back after the game"
press Escape                                    # leave the options
wait_for "menu main 0" 2 30 || fail "the main menu did not come back after the options"
press Escape                                    # the exit sequence

Wait_for_game_end "the exit sequence"

grep -qE "^[0-9]+ play b[0-9]+ sounds/Menu/exiting.wav" "$trace" || fail "no exiting phrase"
grep -qx "[0-9]* end 0" "$trace" || fail "the trace does not end with \"end 0\""
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
echo "smoke_menus_sdl: main menu -> tables -> options -> game -> options -> main menu -> shut down, exit code 0"
