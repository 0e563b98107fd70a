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
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

printf 'page-test-password\n' | "$board" --database "$dir/board.sqlite" add-account QMTKrs >/dev/null
"$board" --database "$dir/board.sqlite" serve --listen 127.0.0.1:0 >"$dir/serve.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$dir/serve.log" && break
  sleep 0.05
done
port=$(sed -n 's/^zem-board: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/serve.log")
[ -n "$port" ] || { echo "zem-board did not start:"; cat "$dir/serve.log"; exit 1; }
base="http://127.0.0.1:$port"

post() {
  local answer
  answer=$(curl -sS --max-time 10 -u 'QMTKrs:page-test-password' \
    -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary "boardtitle=QMTCastle&gamer=$1&score=$2&date=12%2F18%2F2026+1%3A00%3A00+PM&prodkey=p"$'\r\n' \
    "$base/board/subscore.php")
  [ "$answer" = success ] || { echo "post $1 $2 answered: $answer"; exit 1; }
}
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
