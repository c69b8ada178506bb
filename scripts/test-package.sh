#!/usr/bin/env bash
# The library as a program gets it, from three installs: the shared build installed into a
# temporary prefix (Debian's layout: configured for /usr, so the libraries are in the
# multiarch folder), the static Release build (build/) installed into another, and the
# Debian packages made from the shared build unpacked into a throwaway root. Checked there:
# what the libraries export (our names only, versioned, none at global scope but the two
# classes) and their interface against the last release's (abidiff), that each header
# compiles alone with one -I under g++ and clang++ strictly, the packages' names,
# dependencies and files, lintian on them, and dpkg -i and -r of the library packages.
# Then built from each install alone: a CMake program asking for no component that
# includes X11's headers before ours, has classes named as ours might be, and calls the
# error API and the list files (scripts/package-test/), the README's example through
# pkg-config, a Qt program that finds Qt through the package, every C++ block of the
# documents, and the toolbar example; a project that takes the library with FetchContent;
# and versions of other majors are asked for and refused. The CMake program loads no SVG:
# none of the SVG decoder's libraries may be mapped into it, and its peak resident size is
# held against a program that links libpng alone. The FetchContent build and the headers'
# check run beside the other sections, and their output follows them.
# Usage: scripts/test-package.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=${1:-2}
work=$(mktemp -d)
# Sections that need nothing of the others' (a build of their own, the headers) run beside
# them, each into a log of its own that is printed whole when the others are done: two
# cores do not wait on one section's single-threaded steps while another could build.
beside_pids=()
trap 'kill "${beside_pids[@]}" 2>/dev/null || true; wait; rm -rf "$work"' EXIT
# beside <name> <command...>: runs the command in the background, into $work/<name>.log.
beside() {
  local name=$1; shift
  ("$@") >"$work/beside-$name.log" 2>&1 &
  beside_pids+=($!)
  beside_names+=("$name")
}
beside_names=()
# gather: waits for each section begun beside, in order, prints its log, and fails with it.
gather() {
  local i status
  for i in "${!beside_pids[@]}"; do
    status=0
    wait "${beside_pids[$i]}" || status=$?
    cat "$work/beside-${beside_names[$i]}.log"
    [ "$status" = 0 ] || fail "the section '${beside_names[$i]}' failed (status $status)"
  done
  beside_pids=()
}
fail() { echo "test-package: $*" >&2; exit 1; }
multiarch=$(c++ -print-multiarch)
[ -n "$multiarch" ] || fail "the compiler names no multiarch folder"
shared=$work/shared
static=$work/static
debroot=$work/debroot
python=/usr/bin/python3
[ -x "$python" ] || python=python3
# The release the tree is: the soname, the packages' names and the versions asked for.
version=$(sed -nE 's/^project\(corvane_imagelist VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
major=${version%%.*}
[ -n "$version" ] || fail "CMakeLists.txt names no version"
cp resources/256-1.bmp "$work/256-1.bmp"
cp resources/256-1.bmp "$work/toolbar.bmp"
echo '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><circle cx="4" cy="4" r="3"/></svg>' >"$work/drawn.svg"
# The programs are built from copies, so that nothing of theirs is in the source tree.
cp -r scripts/package-test "$work/programs"

# The library as a part of another project: a build of its own, from the source tree alone,
# which runs beside the checks of the installs once the shared build is done.
fetchcontent_project() {
  echo "-- the library as a part of another project (FetchContent)"
  # From an archive of the tree as it is (its files, changed or new, without what git ignores).
  (git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf "$work/corvane-src.tar")
  fetch=$work/fetch-build
  cmake -S "$work/programs/fetchcontent" -B "$fetch" -G Ninja -DCORVANE_SOURCE="$work/corvane-src.tar" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/fetch.log" || { cat "$work/fetch.log"; fail "the FetchContent project does not configure"; }
  if grep -E '^(GTest_DIR|benchmark_DIR|Qt6_DIR):' "$fetch/CMakeCache.txt"; then fail "the FetchContent project was made to look for what the library does not need"; fi
  grep -qE '^CMAKE_BUILD_TYPE:[A-Z]+=$' "$fetch/CMakeCache.txt" || fail "the library set the project's build type"
  [ ! -e "$fetch/CPackConfig.cmake" ] || fail "the library wrote the project's CPackConfig.cmake"
  cmake --build "$fetch" -j "$jobs" >/dev/null || fail "the FetchContent project does not build"
  built=$(find "$fetch/_deps" -type f -perm -u+x -not -name '*.so*' -exec sh -c 'file -b "$1" | grep -q "ELF.*executable" && basename "$1"' _ {} \; |
          grep -vx 'corvane-svg-decoder' || true)
  [ -z "$built" ] || fail "the library built programs of its own: $(tr '\n' ' ' <<<"$built")"
  "$fetch/consumer" "$work/256-1.bmp" "$work/fetch.png" || fail "the FetchContent program fails"
  cmake --install "$fetch" --prefix "$work/fetch-root" >/dev/null
  [ ! -e "$work/fetch-root/include" ] || fail "the library added its install rules to the project's"
  cmake -S "$work/programs/fetchcontent" -B "$fetch" -DCRVN_INSTALL=ON >/dev/null
  cmake --install "$fetch" --prefix "$work/fetch-root" >/dev/null
  [ -f "$work/fetch-root/include/corvane/imagelist/cCRVNImageList.h" ] || fail "CRVN_INSTALL=ON gives no install rules"
  [ ! -e "$fetch/CPackConfig.cmake" ] || fail "the library wrote the project's CPackConfig.cmake"
}

echo "-- shared build, installed as the Debian packages lay it out"
# With -g, as Debian builds: the packages' libraries are stripped into -dbgsym packages,
# and the interface check reads the types from the installed ones.
cmake -S . -B build-shared -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCRVN_TESTS=OFF -DCRVN_BENCH=OFF -DCRVN_TESTER=OFF >/dev/null
cmake --build build-shared -j "$jobs" --target corvane_imagelist corvane_imagelist_qt corvane-svg-decoder
cmake --install build-shared --prefix "$shared" >/dev/null
libdir=lib/$multiarch
for lib in libcorvane_imagelist libcorvane_imagelist_qt; do
  [ -f "$shared/$libdir/$lib.so.$version" ] || fail "no $libdir/$lib.so.$version"
  soname=$(objdump -p "$shared/$libdir/$lib.so.$version" | awk '$1 == "SONAME" {print $2}')
  [ "$soname" = "$lib.so.$major" ] || fail "$lib has the soname '$soname'"
done

beside fetchcontent fetchcontent_project

echo "-- static build (build/), installed"
if [ ! -f build/CMakeCache.txt ] || grep -q '^BUILD_SHARED_LIBS:BOOL=ON' build/CMakeCache.txt; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build -j "$jobs" --target corvane_imagelist corvane_imagelist_qt corvane-svg-decoder
cmake --install build --prefix "$static" >/dev/null
[ -f "$static/lib/libcorvane_imagelist.a" ] || fail "the static install has no libcorvane_imagelist.a"
[ -x "$static/libexec/corvane/corvane-svg-decoder" ] || fail "the static install has no SVG decoder"
[ -x "$shared/$libdir/corvane/corvane-svg-decoder" ] || fail "the shared install has no $libdir/corvane/corvane-svg-decoder"

echo "-- exported symbols"
# The names alone, without address and kind.
exports=$(nm -DC --defined-only "$shared/$libdir"/libcorvane_imagelist.so "$shared/$libdir"/libcorvane_imagelist_qt.so |
            sed -E 's/^[0-9a-f]* [A-Za-z] //')
for wanted in 'cCRVNImageList::Create()' 'platform::PictureRef::~PictureRef()' 'platform::ImageList_Draw(' \
              'platform::GetLastError()' 'platform::SetLastError(' 'platform::LastErrorText[abi:cxx11]()' \
              'typeinfo for platform::host::RuntimeError' 'imagelist_qt::ToImage(' \
              'imagelist_qt::KeyedImageListModel::rowCount('; do
  grep -qF "$wanted" <<<"$exports" || fail "$wanted is not exported"
done
for unwanted in 'platform::gdi::' 'platform::handles::' 'platform::rows::' 'platform::pixel::' \
                'platform::DecodeDib' 'platform::CallCount' 'platform::SetLastErrorWithReason' 'std::'; do
  if grep -E "^([^(]* )?$unwanted" <<<"$exports"; then fail "$unwanted is exported"; fi
done
# Only our own names, each under this major version's node: no Qt or standard library
# template code the library instantiated for itself, none of the linker's own symbols.
for lib in "$shared/$libdir"/libcorvane_imagelist*.so."$version"; do
  foreign=$(nm -D --defined-only "$lib" | awk '$3 != "CORVANE_'"$major"'" {print $3}' |
            grep -v "@@CORVANE_$major\$" || true)
  [ -z "$foreign" ] || fail "$(basename "$lib") exports names without the version CORVANE_$major: $(head -5 <<<"$foreign" | tr '\n' ' ')"
  foreign=$(nm -D --defined-only "$lib" | awk '$3 != "CORVANE_'"$major"'" {print $3}' | sed 's/@@.*//' | c++filt |
            grep -vE '^((typeinfo|typeinfo name|vtable) for )?(platform|imagelist|imagelist_qt|cCRVNImageList|cCRVNImageSet)::' || true)
  [ -z "$foreign" ] || fail "$(basename "$lib") exports names not its own: $(head -5 <<<"$foreign" | tr '\n' ' ')"
done
# A name at global scope: a function whose name before the arguments has no namespace
# (DeleteDC(...)), a name not mangled at all, or a class other than the two the library is
# about (KeyTable::Set(...)), which a program may well have of its own. Qt's and the standard
# library's are theirs.
global_names() {
  grep -E '^[0-9a-f]* [A-Za-z] ' | sed -E 's/^[0-9a-f]* [A-Za-z] //; s/^(typeinfo|typeinfo name|vtable|VTT|guard variable) for //' |
    grep -vE '^(void |bool |int |unsigned |long |char |[A-Za-z_:]+<[^(]*> )?(platform|imagelist|imagelist_qt|cCRVNImageList|cCRVNImageSet|std|__gnu_cxx|Q[A-Za-z0-9_]*)(::|<)' |
    grep -vE '^(_init|_fini|_edata|_end|__bss_start|CORVANE_[0-9]+|DW\.ref\..*|__gxx_personality_v0)$' || true
}
found=$( { nm -DC --defined-only "$shared/$libdir"/libcorvane_imagelist*.so."$version";
           nm -C --defined-only "$static"/lib/libcorvane_imagelist*.a | grep -E '^[0-9a-f]+ [TWDRBV] '; } |
         global_names)
[ -z "$found" ] || fail "names at global scope: $(head -5 <<<"$found" | tr '\n' ' ')"

echo "-- the interface against the last release's (libabigail)"
# scripts/package-test/abi/ holds what the last release's libraries exported, with the types
# of their headers (scripts/abi-baseline.sh). A change a program built on that release
# would not survive (a name gone, a type's layout or a signature changed) must come with a
# new soname; additions are fine.
for lib in libcorvane_imagelist libcorvane_imagelist_qt; do
  xz -dc "scripts/package-test/abi/$lib.abi.xz" >"$work/$lib.abi"
  released=$(sed -nE "s/^<abi-corpus [^>]* soname='([^']*)'.*/\1/p" "$work/$lib.abi")
  [ -n "$released" ] || fail "the baseline of $lib names no soname"
  set +e
  abidiff --headers-dir2 "$shared/include" --drop-private-types "$work/$lib.abi" \
    "$shared/$libdir/$lib.so.$version" >"$work/$lib.abidiff"
  status=$?
  set -e
  [ $((status & 3)) = 0 ] || { cat "$work/$lib.abidiff"; fail "abidiff could not compare $lib"; }
  if [ $((status & 8)) != 0 ]; then
    if [ "$released" = "$lib.so.$major" ]; then
      cat "$work/$lib.abidiff"
      fail "$lib.so.$major is incompatible with the release of the same soname: a new major version is needed"
    fi
    echo "$lib: incompatible with $released, and its soname is $lib.so.$major"
  else
    echo "$lib: compatible with $released ($(sed -n 's/^Functions changes summary: //p' "$work/$lib.abidiff"))"
  fi
done

# The headers, compiled in a section of its own beside the package checks that follow.
headers_alone() {
  echo "-- every installed header compiles on its own, with one -I, strictly, under g++ and clang++"
  # A program's own warnings as errors must not trip on ours: ISO C++ only (-Wpedantic), at
  # the standard the package asks for (C++20). The bridge's headers get Qt's
  # flags, as its pkg-config file gives them.
  strict_header() {
    local compiler=$1 std=$2 header=$3 flags=()
    case $header in */imagelist_qt/*) read -ra flags <<<"$(pkg-config --cflags Qt6Gui) -fPIC" ;; esac
    echo "#include <$header>" | "$compiler" -std="$std" -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
      -I"$shared/include" "${flags[@]}" -x c++ - || { echo "$header: $compiler -std=$std refuses it" >&2; return 1; }
  }
  export -f strict_header
  export shared
  headers=$(cd "$shared/include" && find corvane -name '*.h' | sort)
  [ -n "$headers" ] || fail "no headers installed"
  for cxx in "g++ c++20" "clang++ c++20"; do
    sed "s|^|$cxx |" <<<"$headers"
  done | xargs -P "$jobs" -L 1 bash -c 'strict_header "$@"' _ || fail "a header does not compile alone, strictly"
  if find "$shared/include" -path '*internal*' | grep .; then fail "internal headers installed"; fi
  for pc in "$shared/$libdir/pkgconfig"/*.pc "$static"/lib/pkgconfig/*.pc; do
    if grep -E '^Cflags:.*includedir\}/' "$pc"; then fail "$(basename "$pc") gives more than the include folder"; fi
  done
}
beside headers headers_alone

echo "-- Debian packages"
rm -f build-shared/*.deb build-shared/*.ddeb
(cd build-shared && cpack -G DEB >/dev/null)
runtime=libcorvane-imagelist$major
qt=libcorvane-imagelist-qt$major
declare -A contents=(
  [$runtime]="usr/$libdir/libcorvane_imagelist.so.$major usr/$libdir/libcorvane_imagelist.so.$version
    usr/$libdir/corvane/corvane-svg-decoder"
  [libcorvane-imagelist-dev]="usr/include/corvane/imagelist/cCRVNImageList.h usr/include/corvane/platform/last_error.h
    usr/$libdir/libcorvane_imagelist.so usr/$libdir/cmake/CorvaneImageList/CorvaneImageListConfig.cmake
    usr/$libdir/cmake/CorvaneImageList/CorvaneImageListConfigVersion.cmake usr/$libdir/pkgconfig/corvane-imagelist.pc"
  [$qt]="usr/$libdir/libcorvane_imagelist_qt.so.$major usr/$libdir/libcorvane_imagelist_qt.so.$version"
  [libcorvane-imagelist-qt-dev]="usr/include/corvane/imagelist_qt/KeyedImageListModel.h
    usr/$libdir/libcorvane_imagelist_qt.so usr/$libdir/cmake/CorvaneImageList/CorvaneImageListQtTargets.cmake
    usr/$libdir/pkgconfig/corvane-imagelist-qt.pc"
)
declare -A depends=(
  [$runtime]='libpng16-16|librsvg2-2'
  [libcorvane-imagelist-dev]="$runtime (= $version)"
  [$qt]="$runtime (= $version)|libqt6gui6"
  [libcorvane-imagelist-qt-dev]="libcorvane-imagelist-dev (= $version)|$qt (= $version)|qt6-base-dev"
)
mkdir -p "$debroot"
for package in "${!contents[@]}"; do
  deb=$(ls build-shared/"${package}"_"$version"_*.deb) || fail "no package $package"
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in ${contents[$package]} usr/share/doc/$package/copyright; do
    grep -qxF "./$file" <<<"$listing" || fail "$package lacks $file"
  done
  if grep -E '^\./usr/lib/[^/]*\.so|tests/|tester|src/' <<<"$listing"; then fail "$package holds files it should not"; fi
  deps=$(dpkg-deb -f "$deb" Depends)
  IFS='|' read -ra wanted <<<"${depends[$package]}"
  for dep in "${wanted[@]}"; do
    grep -qF "$dep" <<<"$deps" || fail "$package does not depend on $dep: $deps"
  done
  echo "$package: $deps"
  dpkg-deb -x "$deb" "$debroot"
  cmp -s "$debroot/usr/share/doc/$package/copyright" LICENSE || fail "$package's copyright is not the licence"
done

ls build-shared/"$runtime"-dbgsym_"$version"_*.ddeb build-shared/"$qt"-dbgsym_"$version"_*.ddeb >/dev/null ||
  fail "no -dbgsym packages"
for package in "$runtime" "$qt"; do
  deb=$(ls build-shared/"${package}"_"$version"_*.deb)
  shlibs=$(dpkg-deb -I "$deb" shlibs) || fail "$package has no shlibs file"
  lib=${package%"$major"}
  grep -qxF "${lib//-/_} $major $package (>= $version)" <<<"$shlibs" || fail "$package's shlibs: $shlibs"
  [ "$(dpkg-deb -I "$deb" triggers)" = "activate-noawait ldconfig" ] || fail "$package has no ldconfig trigger"
done

echo "-- lintian"
status=0
report=$(lintian --fail-on error,warning --tag-display-limit 0 build-shared/*.deb build-shared/*.ddeb 2>&1) ||
  status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" = 0 ] || fail "lintian finds errors or warnings in the packages"

# The library packages installed for real and removed: ldconfig's trigger finds the libraries,
# and dpkg -r leaves no trace (no maintainer script keeps a package in state rc). Skipped
# where dpkg cannot be run as root, or where a package of these names was already installed
# (it stays as it was); one run at a time on a machine, through a lock.
echo "-- dpkg -i and dpkg -r of the library packages"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
if ! "${as_root[@]}" true 2>/dev/null; then
  echo "dpkg check skipped: neither root nor sudo without a password"
elif [ -n "$(dpkg-query -W -f='${Package}\n' "$runtime" "$qt" 2>/dev/null || true)" ]; then
  echo "dpkg check skipped: $runtime or $qt is already known to dpkg"
else
  # Writable by every user, so that the runs of all users of the machine share it.
  lock=/tmp/corvane-imagelist-dpkg-check.lock
  [ -e "$lock" ] || (umask 0; : >>"$lock")
  (
    flock -w 300 9 || fail "another package test holds the dpkg lock"
    trap '"${as_root[@]}" dpkg -r "$qt" "$runtime" >/dev/null 2>&1 || true' EXIT
    "${as_root[@]}" dpkg -i build-shared/"$runtime"_"$version"_*.deb build-shared/"$qt"_"$version"_*.deb >/dev/null ||
      fail "dpkg -i of the library packages"
    known=$(/sbin/ldconfig -p)
    grep -qF "libcorvane_imagelist_qt.so.$major " <<<"$known" || fail "ldconfig does not know the installed bridge"
    "${as_root[@]}" dpkg -r "$qt" "$runtime" >/dev/null || fail "dpkg -r of the library packages"
    left=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$runtime" "$qt" 2>/dev/null || true)
    [ -z "$left" ] || fail "dpkg -r leaves: $left"
    [ ! -e "/usr/$libdir/libcorvane_imagelist.so.$major" ] || fail "dpkg -r leaves the library"
  ) 9>>"$lock"
fi

# consumer <name> <prefix> <libdir> [cmake arguments]: the CMake program of
# scripts/package-test, built from that prefix alone, run on a bitmap strip and a list file.
consumer() {
  local name=$1 prefix=$2 lib=$3; shift 3
  local out=$work/consumer-$name
  cmake -S "$work/programs" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >/dev/null ||
    fail "the $name install is not found by CMake"
  cmake --build "$out" >/dev/null || fail "the CMake program does not build on the $name install"
  if grep -rlF "$source" "$out" --include='*.ninja' --include=CMakeCache.txt; then
    fail "the $name program's build reaches into the source tree"
  fi
  local output
  output=$(LD_LIBRARY_PATH=$prefix/$lib "$out/consumer" "$work/256-1.bmp" "$work/$name.png") ||
    fail "the CMake program on the $name install fails: $output"
  resident_within "$name" "$output"
  # SVG is drawn by the install's own decoder, which the library finds by itself; a program
  # links none of the decoder's libraries.
  LD_LIBRARY_PATH=$prefix/$lib "$out/svg_consumer" "$work/drawn.svg" >/dev/null ||
    fail "the $name install draws no SVG"
  if LD_LIBRARY_PATH=$prefix/$lib ldd "$out/consumer" | grep -E 'librsvg|libcairo|libglib|libpango|libfontconfig'; then
    fail "a program on the $name install links the SVG decoder's libraries"
  fi
}
# A program that loads no SVG pays nothing for it: the consumer (which fails by itself when a
# library of the SVG decoder's is mapped into it) peaks at most resident_margin KiB over a
# C++ program that links libpng alone. Its own work (a strip loaded, a list file saved and
# read back) took 2.3 MB over that; the decoder's libraries in the process took 7.6 MB more.
resident_margin=5120
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -o "$work/baseline" "$work/programs/baseline.cpp" $(pkg-config --cflags --libs libpng) ||
  fail "the libpng-only program does not build"
peak_kib() { sed -nE 's/^peak resident: ([0-9]+) KiB$/\1/p' <<<"$1"; }
baseline_kib=$(peak_kib "$("$work/baseline")")
[ -n "$baseline_kib" ] || fail "the libpng-only program gives no resident size"
# resident_within <name> <the consumer's output>
resident_within() {
  local kib
  kib=$(peak_kib "$2")
  [ -n "$kib" ] || fail "the CMake program on the $1 install gives no resident size: $2"
  echo "$1: the consumer peaks at $kib KiB resident, a libpng-only program at $baseline_kib KiB"
  [ "$kib" -le $((baseline_kib + resident_margin)) ] ||
    fail "the CMake program on the $1 install peaks more than $resident_margin KiB over the libpng-only program"
}
# pkgconfig_build <name> <prefix> <libdir> <source> [pkg-config arguments]
pkgconfig_build() {
  local name=$1 prefix=$2 lib=$3 file=$4; shift 4
  # shellcheck disable=SC2046
  PKG_CONFIG_PATH=$prefix/$lib/pkgconfig c++ -std=c++20 -o "$work/$name" "$file" \
    $(PKG_CONFIG_PATH=$prefix/$lib/pkgconfig pkg-config "$@") || fail "$name does not build through pkg-config"
}
readme() {
  local name=$1 prefix=$2 lib=$3; shift 3
  pkgconfig_build "readme-$name" "$prefix" "$lib" "$work/readme.cpp" "$@" --cflags --libs corvane-imagelist
  output=$(cd "$work" && LD_LIBRARY_PATH=$prefix/$lib "./readme-$name")
  grep -q '^16 images$' <<<"$output" || fail "the README's example on the $name install printed: $output"
}
qt_consumer() {
  local name=$1 prefix=$2 lib=$3
  cmake -S "$work/programs/qt" -B "$work/qt-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null ||
    fail "COMPONENTS qt is not found in the $name install"
  cmake --build "$work/qt-$name" >/dev/null || fail "the Qt program does not build on the $name install"
  QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH=$prefix/$lib "$work/qt-$name/qt_consumer" ||
    fail "the Qt program on the $name install fails"
}

awk '/^## Using it from your program/ {section = 1} section && /^```cpp/ {code = 1; next}
     code && /^```/ {exit} code {print}' README.md >"$work/readme.cpp"
[ -s "$work/readme.cpp" ] || fail "no example in the README's section"

echo "-- components that cannot be had are refused with the reason"
mkdir -p "$work/debroot-noqt"
for package in "$runtime" libcorvane-imagelist-dev; do
  dpkg-deb -x "$(ls build-shared/"${package}"_"$version"_*.deb)" "$work/debroot-noqt"
done
# component_refused <prefix> <component> <reason> [cmake arguments]
component_refused() {
  local prefix=$1 component=$2 reason=$3 out; shift 3
  if out=$(cmake -S "$work/programs/component" -B "$work/component-$component-$(basename "$prefix")-$#" \
             -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_LIBRARY_ARCHITECTURE="$multiarch" \
             -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DWANTED="$component" "$@" 2>&1); then
    fail "COMPONENTS $component is found in $prefix $*"
  fi
  grep -qF "$reason" <<<"$(tr -s ' \n' '  ' <<<"$out")" || fail "COMPONENTS $component is refused without the reason '$reason': $out"
}
component_refused "$work/debroot-noqt/usr" qt "the Qt bridge is not installed here"
component_refused "$shared" qt "Qt6 Gui, which the bridge links, is not found" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
component_refused "$work/debroot-noqt/usr" svg "no component 'svg'"

echo "-- versions of other majors are refused (the programs below ask for $major.0)"
# No language, so no compiler to detect: the multiarch folder is named for find_package.
for want in $((major - 1)):NO $((major - 1)).1:NO $((major + 1)):NO; do
  cmake -S "$work/programs/version" -B "$work/version-${want%%:*}" -DCMAKE_PREFIX_PATH="$shared" \
    -DCMAKE_LIBRARY_ARCHITECTURE="$multiarch" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DWANTED="${want%%:*}" -DEXPECT_FOUND="${want##*:}" >/dev/null ||
    fail "asking for version ${want%%:*}"
done

echo "-- programs on the shared install"
consumer shared "$shared" "$libdir"
readme shared "$shared" "$libdir"
qt_consumer shared "$shared" "$libdir"
echo '#include <corvane/imagelist_qt/images.h>
int main() { return imagelist_qt::ToImage(platform::PictureRef()).isNull() ? 0 : 1; }' >"$work/qt.cpp"
pkgconfig_build qt-pc "$shared" "$libdir" "$work/qt.cpp" --cflags --libs corvane-imagelist-qt
LD_LIBRARY_PATH=$shared/$libdir "$work/qt-pc" || fail "the pkg-config build of the bridge does not run"

echo "-- every C++ block of the README and docs/, against the shared install"
"$python" scripts/check-doc-code.py "$shared/$libdir/pkgconfig" "$shared/$libdir" "$work" README.md docs/*.md ||
  fail "a C++ block of the documents does not compile, or does not run"

echo "-- the toolbar example, from the shared install alone"
cp -r examples/toolbar "$work/toolbar"
cmake -S "$work/toolbar" -B "$work/toolbar-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$shared" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/toolbar-build" -j "$jobs" >/dev/null
if grep -rlF "$source" "$work/toolbar-build" --include='*.ninja' --include=CMakeCache.txt; then
  fail "the example's build reaches into the source tree"
fi
LD_LIBRARY_PATH=$shared/$libdir QT_QPA_PLATFORM=offscreen "$work/toolbar-build/toolbar" "$work/256-1.bmp" \
  --screenshot "$work/toolbar.png"
"$python" scripts/check-toolbar-screenshot.py "$work/toolbar.png" "$work/256-1.bmp"
# At twice the pixel density the toolbar's icons are the image set's 48, not the 24 scaled.
QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen "$work/toolbar-build/toolbar" "$work/256-1.bmp" \
  --screenshot "$work/toolbar-2x.png"
"$python" scripts/check-toolbar-screenshot.py "$work/toolbar-2x.png" "$work/256-1.bmp" 2
# The same toolbar from the installed Adwaita theme: its 24-pixel PNGs, as the set draws
# them at a pixel ratio of 1.
XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=offscreen "$work/toolbar-build/toolbar" --theme Adwaita \
  edit-cut edit-copy edit-paste document-open --screenshot "$work/toolbar-theme.png"
"$python" scripts/check-toolbar-screenshot.py "$work/toolbar-theme.png" --icons \
  /usr/share/icons/Adwaita/24x24/legacy/{edit-cut,edit-copy,edit-paste,document-open}.png
# Symbolic icons, SVG, drawn on a first run and read from the drawn-icon cache on the second.
decoder=$(find "$shared" -name corvane-svg-decoder -type f | head -n 1)
for run in first second; do
  CORVANE_SVG_DECODER=$decoder XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=offscreen \
    LD_LIBRARY_PATH=$shared/$libdir "$work/toolbar-build/toolbar" --stats \
    --theme Adwaita edit-copy-symbolic edit-paste-symbolic --screenshot "$work/toolbar-$run.png" \
    >"$work/toolbar-$run.txt"
done
grep -qx "drawn from SVG: 2" "$work/toolbar-first.txt" || fail "the first run did not draw the SVG icons"
grep -qx "from the drawn-icon cache: 2" "$work/toolbar-second.txt" &&
  grep -qx "drawn from SVG: 0" "$work/toolbar-second.txt" || fail "the second run drew the icons again"
cmp -s "$work/toolbar-first.png" "$work/toolbar-second.png" || fail "the icons from the cache look otherwise"

echo "-- programs on the static install"
consumer static "$static" lib
readme static "$static" lib
pkgconfig_build consumer-pc-static "$static" lib "$work/programs/consumer.cpp" --cflags --libs corvane-imagelist
output=$("$work/consumer-pc-static" "$work/256-1.bmp" "$work/static-pc.png") || fail "the static pkg-config program fails: $output"
resident_within static-pkg-config "$output"
pkgconfig_build consumer-pc-static2 "$static" lib "$work/programs/consumer.cpp" --static --cflags --libs corvane-imagelist

echo "-- the tester with an SVG that crashes the renderer as its 256-1.bmp goes on"
# As it goes on with a file it cannot read: the same captions, status 0. The tester is the
# build tree's; the decoder is the static install's, through the variable.
mkdir "$work/hostile" "$work/unreadable"
cp build/tester/CorvaneImageListTester "$work/hostile/"
cp build/tester/CorvaneImageListTester "$work/unreadable/"
echo '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><text y="10" font-size="1e8">A</text></svg>' \
  >"$work/hostile/256-1.bmp"
echo 'not a picture' >"$work/unreadable/256-1.bmp"
for kind in hostile unreadable; do
  CORVANE_SVG_DECODER=$static/libexec/corvane/corvane-svg-decoder QT_QPA_PLATFORM=offscreen \
    "$work/$kind/CorvaneImageListTester" --trace --click cmdShow --screenshot "$work/$kind.png" 2>/dev/null |
    grep '^caption' >"$work/$kind.trace" || fail "the tester with a $kind 256-1.bmp did not go on"
  [ -s "$work/$kind.png" ] || fail "the tester with a $kind 256-1.bmp wrote no screenshot"
done
cmp -s "$work/hostile.trace" "$work/unreadable.trace" ||
  fail "the tester with a hostile SVG differs from one with an unreadable file: $(diff "$work/hostile.trace" "$work/unreadable.trace")"

echo "-- programs on the unpacked Debian packages alone"
consumer deb "$debroot/usr" "$libdir"
readme deb "$debroot/usr" "$libdir"
qt_consumer deb "$debroot/usr" "$libdir"
gather
echo "-- package checks passed"
