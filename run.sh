#!/usr/bin/env bash
# Installs what is missing, builds the tester window in Release (that target alone, with
# CRVN_JOBS jobs, default every core) and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
crvn_install_missing "${CRVN_PACKAGES[@]}"
jobs=$(crvn_jobs)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target CorvaneImageListTester
exe=build/tester/CorvaneImageListTester
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. To run without one and save a picture of the window:"
  echo "  QT_QPA_PLATFORM=offscreen $exe --click cmdShow --screenshot /tmp/window.png"
  exit 0
fi
exec "$exe" "$@"
