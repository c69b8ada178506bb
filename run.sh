#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the tester window.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
crvn_install_missing "${CRVN_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(crvn_jobs)"
exe=build/tester/CorvaneImageListTester
if [ ! -x "$exe" ]; then
  echo "Built everything; the tester window is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. To run without one and save a picture of the window:"
  echo "  QT_QPA_PLATFORM=offscreen $exe --click cmdShow --screenshot window.png"
  exit 0
fi
exec "$exe" "$@"
