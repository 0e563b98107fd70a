# Sourced by the install tests: plays a table headless and compares two runs. Needs $work (a
# scratch folder), $table and $keys, and a fail function.
#   play NAME PROGRAM        plays $table with $keys; $work/NAME.trace and $work/NAME.wav
#   same_runs A B WHAT       fails unless runs A and B gave the same trace and render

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

same_runs() {
  local a=$1 b=$2 what=$3
  grep -q ' sounds/' "$work/$a.trace" || fail "the $a trace names no sound under sounds/"
  cmp "$work/$a.trace" "$work/$b.trace" || {
    diff "$work/$a.trace" "$work/$b.trace" | head -20
    fail "$what: the trace differs from the $a run's"
  }
  cmp "$work/$a.wav" "$work/$b.wav" || fail "$what: the render differs from the $a run's"
}
