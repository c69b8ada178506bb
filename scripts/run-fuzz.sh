#!/usr/bin/env bash
# run-fuzz.sh BUILD_DIR SECONDS [JOBS]: runs every fuzz target found in BUILD_DIR/fuzz for
# SECONDS, seeded from fuzz/corpus/<target> and the shared test data, JOBS targets at a time
# (default 1; each target is one process on one core); a crash fails the run.
set -euo pipefail
build=$1
seconds=$2
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
shopt -s nullglob

# One target's run; its last lines go to its log, its status is the run's.
fuzz_one() {
  local exe=$1 name work status=0
  name=$(basename "$exe")
  work=$(mktemp -d)
  local seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  [ -d "$root/fuzz/regressions/$name" ] && seeds+=("$root/fuzz/regressions/$name")
  [ -d "$root/../shared/testdata/bmp" ] && seeds+=("$root/../shared/testdata/bmp/good" "$root/../shared/testdata/bmp/bad")
  # The targets of a small format (fuzz/half-time) cover it in half the run.
  local run=$seconds
  grep -qx "$name" "$root/fuzz/half-time" 2>/dev/null && run=$(((seconds + 1) / 2))
  "$exe" -max_total_time="$run" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
    -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$logs/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    # The input that failed is kept for replaying (libFuzzer names it crash-..., leak-...).
    mkdir -p "$build/fuzz-artifacts/$name"
    local found
    for found in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      cp "$found" "$build/fuzz-artifacts/$name/"
    done
  fi
  rm -rf "$work"
  return "$status"
}

pids=() names=() failed=0
finish() {  # waits for the oldest run and prints its end
  local pid=${pids[0]} name=${names[0]}
  pids=("${pids[@]:1}") names=("${names[@]:1}")
  if wait "$pid"; then
    echo "-- $name (${seconds}s)"; tail -n 3 "$logs/$name.log"
  else
    echo "-- $name (${seconds}s) FAILED"; tail -n 40 "$logs/$name.log"; failed=1
  fi
}
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  fuzz_one "$exe" &
  pids+=($!) names+=("$(basename "$exe")")
  [ ${#pids[@]} -lt "$jobs" ] || finish
done
while [ ${#pids[@]} -gt 0 ]; do finish; done
exit "$failed"
