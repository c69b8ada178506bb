#!/usr/bin/env bash
# theme-startup.sh [BUILD_DIR] [ARGS...]: installs the themes the start-up bench needs beside
# the test themes (Papirus, about 80,000 files: the large theme that start-up times suffer
# under; it is in no list ./test.sh installs) and runs the bench pinned to two cores
# (CRVN_BENCH_CPUS, default 2,3): ours draws SVG in a decoder process beside the program,
# which a second core serves as it would on any desktop; GTK and Qt draw on one thread.
# Its processes are fresh ones; see bench_theme_startup.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
CRVN_BENCH_PACKAGES=(papirus-icon-theme)
crvn_install_missing "${CRVN_BENCH_PACKAGES[@]}"
build=${1:-$root/build}
shift || true
exec taskset -c "${CRVN_BENCH_CPUS:-2,3}" "$build/bench/imagelist/bench_theme_startup" "$@"
