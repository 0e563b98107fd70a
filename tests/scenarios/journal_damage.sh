#!/usr/bin/env bash
# Journals that cannot be played as they were recorded: a game on one of the program's tables is
# recorded headless with --journal, by a copy of the program beside its own tables and sounds,
# then replayed from copies spoilt in each way a file is, and on files changed since:
#   another version in its header                   refused before it starts (exit 1)
#   a table or sound the session read changed      refused before it starts, the file named
#   a table the session did not read changed        plays as recorded
#   one byte of its events changed                  refused (damaged, or a file's digest then
#                                                   not the same), or out of sync (exit 1)
#   cut short, as a killed session leaves it        plays up to its end, says so (exit 0), and its
#                                                   trace is the first lines of the recorded one
#   cut short with one byte changed                 refused or out of sync (exit 1)
#   journal_damage.sh PROGRAM
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's own copy (it finds its files beside where it really is), its files links to the
# build's until one is changed.
built=$(dirname "$(readlink -f "$1")")
program=$work/program/zem-pinball
mkdir -p "$work/program"
cp "$built/zem-pinball" "$program"
cp -rs "$built/sounds" "$built/tables" "$work/program/"
ln -s "$built/phrases.tsv" "$work/program/phrases.tsv"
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
  err=$(tr -d '\0' <"$work/stderr.txt")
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
# change FILE: the program's FILE becomes a copy of its own with one more byte.
change() {
  local file=$work/program/$1
  cp --remove-destination "$(readlink -f "$file")" "$file.new"
  printf '\0' >>"$file.new"
  mv "$file.new" "$file"
}
change tables/4-foundry.qmt
replay "$journal"
[[ $code -eq 0 ]] && cmp -s "$work/trace.txt" "$work/replayed.txt" ||
  fail "a table the session did not read changed, and the replay went otherwise ($code): $err"
for file in tables/2-practice.qmt sounds/Flipper.wav; do
  cp -P "$work/program/$file" "$work/link"
  change "$file"
  replay "$journal"
  [[ $code -eq 1 && $err == *"other tables or sounds"*"\"$file\" is not the same"* && ! -e $work/replayed.txt ]] ||
    fail "$file changed since the session read it: exit $code, \"$err\""
  mv -f "$work/link" "$work/program/$file"
done

for percent in 5 25 50 75 95; do
  cp "$journal" "$work/flipped.journal"
  flip "$work/flipped.journal" $((events + (size - events) * percent / 100))
  replay "$work/flipped.journal"
  [[ $code -eq 1 && ($err == *"is damaged"* || $err == *"the replay is out of sync at "* ||
  $err == *"other tables or sounds"*) ]] ||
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
[[ $code -eq 1 && ($err == *"is damaged"* || $err == *"the replay is out of sync at "* ||
  $err == *"other tables or sounds"*) ]] ||
  fail "a journal cut short with a byte changed: exit $code, \"$err\""

((failures == 0)) && echo "journal_damage: refused, out of sync or cut short as each journal is"
exit $((failures > 0))
