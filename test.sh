#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs every test; runs the window on real
# displays (X and Wayland) while it installs the library (shared, static and as Debian
# packages) and builds and runs programs on each install (scripts/test-package.sh), and
# prints the display stage's output after the package test's; cross-builds the
# library and its unit tests for arm64 and runs them under qemu-user; builds the tests again
# with address and undefined-behaviour sanitizers and runs them; runs the thread stress test
# under the thread checker; then gives each fuzz target
# a short run (FUZZ_SECONDS, default 8; 0 skips), as many at a time as there are jobs.
# Jobs: CRVN_JOBS, default every core.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
crvn_install_missing "${CRVN_PACKAGES[@]}"
jobs=$(crvn_jobs)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "== Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# 20 to 30 seconds: Xvfb with openbox, the window at 96 to 288 dpi and under Qt's scale
# variables driven by real X input and measured from the X server; then weston's headless
# backend at output scale 1 and 2. Skipped, with a line that says so, where no X server can
# be started (a failure with CI set); Wayland alone where weston cannot start. It mostly
# waits on the servers, so it runs beside the package test, into a log printed after it.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
display_log=$(mktemp)
trap 'rm -f "$display_log"' EXIT
"$python" tests/tester/real_display_test.py build/tester/CorvaneImageListTester >"$display_log" 2>&1 &
display=$!

echo "== Installed package: shared libraries, Debian package, example and pkg-config builds"
scripts/test-package.sh "$jobs" || { kill "$display" 2>/dev/null; wait "$display"; exit 1; }

echo "== Tester window on real displays (X and Wayland), run beside the package test"
display_status=0
wait "$display" || display_status=$?
cat "$display_log"
[ "$display_status" = 0 ] || { echo "the tester window on real displays failed (status $display_status)" >&2; exit 1; }

# About 80 s on two cores: the library and its unit tests built for arm64 and run under
# qemu-user (or, where that cannot be set up, compiled only, with a line saying why).
echo "== arm64 cross build and tests"
crvn_enable_arm64 && crvn_install_missing "${CRVN_ARM64_PACKAGES[@]}" ||
  echo "arm64: the cross packages could not be installed"
scripts/test-arm64.sh "$jobs"

# -O1 with line tables only: the stack traces keep their lines, and the build takes about
# two thirds of the time that -O2 with full debug information does.
echo "== Sanitizer build (address, undefined) and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCRVN_SANITIZE=ON -DCRVN_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# About 30 s on two cores: the libraries, the SVG decoder and the thread stress test alone,
# built under the thread checker at -O1, then eight threads on their own lists for a few
# seconds (CRVN_STRESS_SECONDS); any report fails the stage.
echo "== Thread checker build and the thread stress test"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCRVN_BENCH=OFF -DCRVN_TESTER=OFF -DCRVN_QT_BRIDGE=OFF
cmake --build build-tsan -j "$jobs" --target test_imagelist_threads
CRVN_STRESS_SECONDS=${CRVN_STRESS_SECONDS:-4} build-tsan/tests/imagelist/test_imagelist_threads

fuzz_seconds=${FUZZ_SECONDS:-8}
if [ "$fuzz_seconds" != 0 ] && [ -f fuzz/CMakeLists.txt ]; then
  echo "== Fuzz targets, ${fuzz_seconds}s each"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCRVN_FUZZ=ON -DCRVN_TESTS=OFF -DCRVN_BENCH=OFF -DCRVN_TESTER=OFF -DCRVN_QT_BRIDGE=OFF
  cmake --build build-fuzz -j "$jobs"
  scripts/run-fuzz.sh build-fuzz "$fuzz_seconds" "$jobs"
fi
echo "== All tests passed"
