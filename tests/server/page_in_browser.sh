#!/usr/bin/env bash
# Starts zem-board on 127.0.0.1, posts a few scores with curl, and reads the board's page in
# headless Chromium (--dump-dom): the rows a screen reader would meet, best first, one per player.
# Chromium is kept off every other address: a dead proxy for everything but loopback and a
# resolver that finds no host.
# Usage: page_in_browser.sh ZEM_BOARD
set -euo pipefail
board=$1
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then echo "SKIPPED: chromium is not installed"; exit 77; fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zem-board-page.XXXXXX")
fail() { echo "$*"; exit 1; }
source "$(dirname "$0")/board_run.sh"
trap 'stop_board; rm -rf "$dir"' EXIT

start_board "$board" "$dir/board.sqlite" QMTKrs page-test-password
post() { post_score 'QMTKrs:page-test-password' QMTCastle "$1" "$2"; }
post Ann 1200
post Bob 4500
post Ann 9000
post '%3Cscript%3Ealert(1)%3C%2Fscript%3E' 300

dom=$(timeout 60 "$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
  --disable-background-networking --disable-component-update --disable-sync --disable-default-apps \
  --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' \
  --user-data-dir="$dir/profile" --dump-dom "$base/board/QMTCastle" 2>"$dir/chromium.log") ||
  { echo "chromium failed:"; tail -20 "$dir/chromium.log"; exit 1; }

rows=$(printf '%s\n' "$dom" | grep -o '<tr><td>[0-9]*</td><th scope="row">[^<]*</th><td>[0-9]*</td>' |
  sed 's/<[^>]*>/ /g; s/  */ /g; s/^ //; s/ $//')
expected=$'1 Ann 9000\n2 Bob 4500\n3 &lt;script&gt;alert(1)&lt;/script&gt; 300'
if [ "$rows" != "$expected" ]; then
  echo "the page's rows:"; printf '%s\n' "$rows"; echo "expected:"; printf '%s\n' "$expected"
  printf '%s\n' "$dom"; exit 1
fi
for want in '<title>Score board QMTCastle</title>' '<h1>Score board QMTCastle</h1>' '<caption>' '<th scope="col">Player</th>'; do
  printf '%s\n' "$dom" | grep -qF "$want" || { echo "the page lacks $want"; printf '%s\n' "$dom"; exit 1; }
done
if printf '%s\n' "$dom" | grep -q '<script'; then echo "a player's name became markup"; exit 1; fi
echo "the board's page in chromium: 3 players, best first"
