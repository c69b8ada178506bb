#!/usr/bin/env bash
# svg-against-converter.sh [BUILD_DIR]: the unit test's comparison with rsvg-convert over
# every SVG of the installed Adwaita icons and the breeze folders it samples, instead of a
# sample: each drawn at its own size and at 16, 24 and 48, equal pixel for pixel to the
# converter's PNG. Run by hand (about two minutes for Adwaita's 648 files); ./test.sh runs
# the sample.
set -euo pipefail
build=${1:-build}
CRVN_SVG_EVERY_FILE=1 exec "$build/tests/platform/files/files_svg_test" \
  --gtest_filter=SvgDecode.EqualsTheConvertersPixels
