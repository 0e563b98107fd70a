# Sourced by the board's script tests: starts a board and posts to it. Needs $dir (a scratch
# folder) and a fail function; a board started here is stopped by stop_board (call it on exit).
#   start_board PROGRAM DATABASE ACCOUNT PASSWORD   adds the account, serves on 127.0.0.1:0;
#                                                   sets $base (http://127.0.0.1:PORT)
#   post_score ACCOUNT:PASSWORD BOARD NAME SCORE    posts one score, fails unless it is taken
board_pid=
start_board() {
  local program=$1 database=$2 account=$3 password=$4
  printf '%s\n' "$password" | "$program" --database "$database" add-account "$account" >/dev/null ||
    fail "add-account $account failed"
  "$program" --database "$database" serve --listen 127.0.0.1:0 >"$dir/serve.log" 2>&1 &
  board_pid=$!
  for _ in $(seq 100); do
    grep -q 'listening on' "$dir/serve.log" && break
    sleep 0.05
  done
  local port
  port=$(sed -n 's/^zem-board: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/serve.log")
  [ -n "$port" ] || { cat "$dir/serve.log"; fail "zem-board did not start"; }
  base="http://127.0.0.1:$port"
}

stop_board() {
  if [ -n "$board_pid" ]; then kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; fi
  board_pid=
}

post_score() {
  local login=$1 board=$2 name=$3 score=$4 answer
  answer=$(curl -sS --max-time 10 -u "$login" -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary "boardtitle=$board&gamer=$name&score=$score&date=12%2F18%2F2026+1%3A00%3A00+PM&prodkey=p"$'\r\n' \
    "$base/board/subscore.php")
  [ "$answer" = success ] || fail "post $name $score answered: $answer"
}
