#!/usr/bin/env bash
# The library as a program gets it: built shared (the library and the Qt bridge only) into
# build-shared, installed into a temporary prefix and checked there - what it exports, that
# each header compiles alone, the Debian package's contents - then used from that prefix
# alone by the toolbar example (CMake) and by the README's example (pkg-config).
# Usage: scripts/test-package.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=${1:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "test-package: $*" >&2; exit 1; }

cmake -S . -B build-shared -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCRVN_TESTS=OFF -DCRVN_BENCH=OFF -DCRVN_TESTER=OFF >/dev/null
cmake --build build-shared -j "$jobs" --target corvane_imagelist corvane_imagelist_qt
cmake --install build-shared --prefix "$prefix" >/dev/null

echo "-- exported symbols"
# The names alone, without address and kind.
exports=$(nm -DC --defined-only "$prefix"/lib/libcorvane_imagelist.so \
            "$prefix"/lib/libcorvane_imagelist_qt.so | sed -E 's/^[0-9a-f]* [A-Za-z] //')
for wanted in 'cCRVNImageList::Create()' 'platform::PictureRef::~PictureRef()' 'platform::ImageList_Draw(' \
              'typeinfo for platform::host::RuntimeError' 'imagelist_qt::ToImage(' \
              'imagelist_qt::KeyedImageListModel::rowCount('; do
  grep -qF "$wanted" <<<"$exports" || fail "$wanted is not exported"
done
for unwanted in 'platform::gdi::' 'platform::handles::' 'platform::rows::' 'platform::pixel::' \
                'platform::DecodeDib' 'platform::CallCount' 'std::'; do
  if grep -E "^([^(]* )?$unwanted" <<<"$exports"; then fail "$unwanted is exported"; fi
done

echo "-- every installed header compiles on its own"
(cd "$prefix/include" && find corvane -name '*.h' -not -path '*/imagelist_qt/*') | while read -r h; do
  echo "#include <$h>" | c++ -std=c++20 -fsyntax-only -Wall -Wextra -I"$prefix/include" -x c++ - || fail "$h does not compile alone"
done
if find "$prefix/include" -path '*internal*' | grep .; then fail "internal headers installed"; fi

echo "-- Debian package"
(cd build-shared && cpack -G DEB >/dev/null)
deb=$(ls build-shared/corvane-imagelist_*.deb)
contents=$(dpkg-deb -c "$deb")
for wanted in ./usr/include/corvane/imagelist/cCRVNImageList.h ./usr/include/corvane/platform/gdi.h \
              ./usr/include/corvane/imagelist_qt/KeyedImageListModel.h \
              ./usr/lib/libcorvane_imagelist.so.1.1 ./usr/lib/libcorvane_imagelist_qt.so.1.1 \
              ./usr/lib/cmake/CorvaneImageList/CorvaneImageListConfig.cmake \
              ./usr/lib/cmake/CorvaneImageList/CorvaneImageListConfigVersion.cmake \
              ./usr/lib/pkgconfig/corvane-imagelist.pc ./usr/lib/pkgconfig/corvane-imagelist-qt.pc; do
  grep -qF " $wanted" <<<"$contents" || fail "$deb lacks $wanted"
done
if grep -E 'internal/|tests/|tester' <<<"$contents"; then fail "$deb holds files it should not"; fi
dpkg-deb -f "$deb" Package Version Depends

echo "-- the toolbar example, from the prefix alone"
cp -r examples/toolbar "$work/toolbar"
cp resources/256-1.bmp "$work/"
cmake -S "$work/toolbar" -B "$work/toolbar-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/toolbar-build" -j "$jobs" >/dev/null
if grep -rlF "$source" "$work/toolbar-build" --include='*.ninja' --include=CMakeCache.txt; then
  fail "the example's build reaches into the source tree"
fi
QT_QPA_PLATFORM=offscreen "$work/toolbar-build/toolbar" "$work/256-1.bmp" --screenshot "$work/toolbar.png"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" scripts/check-toolbar-screenshot.py "$work/toolbar.png" "$work/256-1.bmp"
# At twice the pixel density the toolbar's icons are the image set's 48, not the 24 scaled.
QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen "$work/toolbar-build/toolbar" "$work/256-1.bmp" \
  --screenshot "$work/toolbar-2x.png"
"$python" scripts/check-toolbar-screenshot.py "$work/toolbar-2x.png" "$work/256-1.bmp" 2

echo "-- the README's example, through pkg-config"
awk '/^## Using it from your program/ {section = 1} section && /^```cpp/ {code = 1; next}
     code && /^```/ {exit} code {print}' README.md >"$work/readme.cpp"
[ -s "$work/readme.cpp" ] || fail "no example in the README's section"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/readme" "$work/readme.cpp" $(pkg-config --cflags --libs corvane-imagelist)
cp resources/256-1.bmp "$work/toolbar.bmp"
output=$(cd "$work" && LD_LIBRARY_PATH=$prefix/lib ./readme)
echo "$output"
grep -q '^16 images$' <<<"$output" || fail "the README's example printed something else"
# The bridge's file adds Qt and the bridge to the same flags.
echo '#include <corvane/imagelist_qt/images.h>
int main() { return imagelist_qt::ToImage(platform::PictureRef()).isNull() ? 0 : 1; }' >"$work/qt.cpp"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/qt" "$work/qt.cpp" $(pkg-config --cflags --libs corvane-imagelist-qt)
LD_LIBRARY_PATH=$prefix/lib "$work/qt" || fail "the pkg-config build of the bridge does not run"
echo "-- package checks passed"
