#!/usr/bin/env bash
# An installed game plays as the build tree's does: installs the build into a fresh prefix, moves
# the prefix elsewhere, plays a shipped table headless from there and from the build tree with the
# same keys, and compares the two traces and renders byte for byte. Nothing may be written into
# the installed tree by the run.
#   installed_run.sh BUILD_DIR TABLE KEYS_FILE
set -uo pipefail
build=$1 table=$2 keys=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed_run: $*"; exit 1; }

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
mv "$work/installed" "$work/moved"
for file in bin/zem-pinball bin/zem-table share/zem-pinball/phrases.tsv \
            "share/zem-pinball/tables/$table.qmt" "share/zem-pinball/tables/title_$table.wav"; do
  [ -f "$work/moved/$file" ] || fail "the prefix has no $file"
done
touch "$work/before-run"
sleep 1  # file times of the run come strictly after the mark

# Each run in its own empty home, config, data and cache folders, started from the work folder.
play() {
  local name=$1 program=$2
  mkdir -p "$work/$name-home"
  (cd "$work" && env HOME="$work/$name-home" XDG_CONFIG_HOME="$work/$name-home/config" \
     XDG_DATA_HOME="$work/$name-home/data" XDG_CACHE_HOME="$work/$name-home/cache" \
     "$program" --headless --table "$table" --keys "$keys" \
     --trace "$work/$name.trace" --render "$work/$name.wav") ||
    fail "the $name game ended with exit code $?"
}
play build "$build/bin/zem-pinball"
play installed "$work/moved/bin/zem-pinball"

grep -q ' sounds/' "$work/build.trace" || fail "the build tree's trace names no sound under sounds/"
cmp "$work/build.trace" "$work/installed.trace" || {
  diff "$work/build.trace" "$work/installed.trace" | head -20
  fail "the installed game's trace differs from the build tree's"
}
cmp "$work/build.wav" "$work/installed.wav" || fail "the installed game's render differs from the build tree's"
written=$(find "$work/moved" -newer "$work/before-run")
[ -z "$written" ] || fail "the run wrote into the installed tree: $written"
echo "installed_run: $table played from a moved prefix: trace ($(wc -l <"$work/build.trace") lines) and render as the build tree's"
