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
# Everything under the prefix: what only a package installs (/etc, the systemd unit) stays out.
outside=$(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log" | grep -v "^$work/installed/" || true)
[ -z "$outside" ] || fail "cmake --install wrote outside its prefix: $outside"
mv "$work/installed" "$work/moved"
for file in bin/zem-pinball bin/zem-table share/zem-pinball/phrases.tsv \
            "share/zem-pinball/tables/$table.qmt" "share/zem-pinball/tables/title_$table.wav"; do
  [ -f "$work/moved/$file" ] || fail "the prefix has no $file"
done
touch "$work/before-run"
sleep 1  # file times of the run come strictly after the mark

source "$(dirname "$0")/headless_play.sh"
play build "$build/bin/zem-pinball"
play installed "$work/moved/bin/zem-pinball"

same_runs build installed "the installed game"
written=$(find "$work/moved" -newer "$work/before-run")
[ -z "$written" ] || fail "the run wrote into the installed tree: $written"
echo "installed_run: $table played from a moved prefix: trace ($(wc -l <"$work/build.trace") lines) and render as the build tree's"
