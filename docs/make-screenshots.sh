#!/usr/bin/env bash
# Makes the pictures of the window in docs/ again, one per look at 96, 120, 192 and 288 dots per
# inch, with the program's scripted mode and no display (offscreen, QT_FONT_DPI giving the
# desktop's dots per inch). Run after ./run.sh or ./test.sh has built it.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/tester/CorvaneImageListTester}
for dpi in 96 120 192 288; do
  suffix=$([ "$dpi" = 96 ] && echo "" || echo "-${dpi}dpi")
  option=0
  for look in normal selected disabled cut; do
    QT_FONT_DPI=$dpi "$exe" -platform offscreen --click cmdGet --click "optStyle($option)" \
      --click cmdShow --click cmdGetPic --click cmdStrip --screenshot "docs/window-$look$suffix.png"
    option=$((option + 1))
  done
done
