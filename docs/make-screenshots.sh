#!/usr/bin/env bash
# Makes the pictures of the window in docs/ again, one per look, with the program's
# scripted mode and no display. Run after ./run.sh or ./test.sh has built it.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/tester/CorvaneImageListTester}
option=0
for look in normal selected disabled cut; do
  "$exe" -platform offscreen --click cmdGet --click "optStyle($option)" --click cmdShow \
    --click cmdGetPic --click cmdStrip --screenshot "docs/window-$look.png"
  option=$((option + 1))
done
