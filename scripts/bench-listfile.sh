#!/usr/bin/env bash
# Runs the list-file benchmark (bench/imagelist/bench_listfile.cpp) pinned to one core, with
# the packages only it needs: optipng, the smallest-file peer its size table is held
# against. Arguments go to the benchmark (--benchmark_filter=..., repetitions).
#   CRVN_BENCH_CPU=3 scripts/bench-listfile.sh --benchmark_filter='load_24'
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

# Benchmarks only: never installed by test.sh.
CRVN_BENCH_LISTFILE_PACKAGES=(optipng)
crvn_install_missing "${CRVN_PACKAGES[@]}" "${CRVN_BENCH_LISTFILE_PACKAGES[@]}"

jobs=$(crvn_jobs)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j "$jobs" --target bench_listfile
exec taskset -c "${CRVN_BENCH_CPU:-2}" build/bench/imagelist/bench_listfile \
  --benchmark_repetitions="${CRVN_BENCH_REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
