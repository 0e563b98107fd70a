#!/usr/bin/env bash
# Journals that cannot be played as they were recorded: a game on one of the program's tables is
# recorded headless with --journal, then replayed from copies spoilt in each way a file is:
#   another version or other tables in its header   refused before it starts (exit 1)
#   one byte of its events changed                  refused as damaged, or out of sync (exit 1)
#   cut short, as a killed session leaves it        plays up to its end, says so (exit 0), and its
#                                                   trace is the first lines of the recorded one
#   cut short with one byte changed                 refused or out of sync (exit 1)
#   journal_damage.sh PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cat >"$work/keys.txt" <<'KEYS'
2000 down Space
2600 up Space
4000 down Left
4100 up Left
5000 down Right
5100 up Right
9000 down F8
9100 up F8
10000 down F8
10100 up F8
KEYS
"$program" --headless --table 2-practice --keys "$work/keys.txt" --until 90000 \
  --trace "$work/trace.txt" --journal "$work/game.journal" 2>/dev/null ||
  { echo "FAIL the recording ended with $?"; exit 1; }
journal=$work/game.journal
size=$(stat -c %s "$journal")
# The events begin after the header's "events" line.
events=$(($(grep -abo -m1 $'^events$' "$journal" | cut -d: -f1) + 7))

# replay FILE: plays it; sets code, err (its standard error) and the trace in $work/replayed.txt.
replay() {
  rm -f "$work/replayed.txt"
  "$program" --replay "$1" --trace "$work/replayed.txt" 2>"$work/stderr.txt"
  code=$?
  err=$(cat "$work/stderr.txt")
}

# flip FILE OFFSET: changes the byte at OFFSET.
flip() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte ^ 0x5A) & 0xFF)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

replay "$journal"
[[ $code -eq 0 ]] && cmp -s "$work/trace.txt" "$work/replayed.txt" || fail "the journal itself does not replay ($code): $err"

sed '2s/^version .*/version 0.0.1/' "$journal" >"$work/other-version.journal"
replay "$work/other-version.journal"
[[ $code -eq 1 && $err == *"recorded by zem-pinball 0.0.1"* && ! -e $work/replayed.txt ]] ||
  fail "another version's journal: exit $code, \"$err\""
sed '3s/^files .*/files 0123456789abcdef/' "$journal" >"$work/other-files.journal"
replay "$work/other-files.journal"
[[ $code -eq 1 && $err == *"other tables or sounds"* && ! -e $work/replayed.txt ]] ||
  fail "a journal of other tables: exit $code, \"$err\""

for percent in 5 25 50 75 95; do
  cp "$journal" "$work/flipped.journal"
  flip "$work/flipped.journal" $((events + (size - events) * percent / 100))
  replay "$work/flipped.journal"
  [[ $code -eq 1 && ($err == *"is damaged"* || $err == *"the replay is out of sync at "*) ]] ||
    fail "a byte changed at $percent%: exit $code, \"$err\""
done

head -c $((events + (size - events) * 60 / 100)) "$journal" >"$work/cut.journal"
replay "$work/cut.journal"
lines=$(wc -l <"$work/replayed.txt")
[[ $code -eq 0 && $err == *"cut short: the replay stops there"* && $lines -gt 0 ]] ||
  fail "a journal cut short: exit $code, $lines lines, \"$err\""
cmp -s "$work/replayed.txt" <(head -n "$lines" "$work/trace.txt") ||
  fail "a journal cut short plays otherwise than the session up to its end"

flip "$work/cut.journal" $((events + (size - events) * 20 / 100))
replay "$work/cut.journal"
[[ $code -eq 1 && ($err == *"is damaged"* || $err == *"the replay is out of sync at "*) ]] ||
  fail "a journal cut short with a byte changed: exit $code, \"$err\""

((failures == 0)) && echo "journal_damage: refused, out of sync or cut short as each journal is"
exit $((failures > 0))
