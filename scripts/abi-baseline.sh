#!/usr/bin/env bash
# Records the interface of a release's shared libraries, which the package test holds the
# tree's against (abidiff): run at a release, on its sources. Writes this tree's
# scripts/package-test/abi/<library>.abi.xz from the sources in SOURCE (default: this tree),
# built as the package test builds them (shared, RelWithDebInfo, for /usr).
# Only the types the installed headers declare are kept.
# Usage: scripts/abi-baseline.sh [SOURCE] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(realpath "${1:-.}")
jobs=${2:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCRVN_TESTS=OFF -DCRVN_BENCH=OFF -DCRVN_TESTER=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" --target corvane_imagelist corvane_imagelist_qt >/dev/null
cmake --install "$work/build" --prefix "$work/root" >/dev/null
libdir=$work/root/lib/$(c++ -print-multiarch)
for lib in libcorvane_imagelist libcorvane_imagelist_qt; do
  file=$(ls "$libdir/$lib".so.*.*.*)
  abidw --headers-dir "$work/root/include" --drop-private-types --no-show-locs --no-corpus-path \
    --no-comp-dir-path "$file" | xz -9 >"scripts/package-test/abi/$lib.abi.xz"
  echo "$lib: $(basename "$file")"
done
