#!/usr/bin/env bash
# The library and its unit tests (no Qt, no tester window, no benchmarks) cross-built for
# 64-bit Arm, where only the plain forms of the vector kernels exist, and run under
# qemu-user with Debian's arm64 libraries (scripts/deps.sh installs them). Where no such
# run can be set up, every source of the library and of its tests is compiled for arm64
# instead, and one line says that the run was skipped and why.
# Usage: scripts/test-arm64.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
build=build-arm64

# Two tests start the test program again as a new process (a copy of it in other folders,
# a death test's fresh run); without the kernel's binfmt_misc entry for qemu, which a
# container rarely has, an arm64 program cannot start another.
binfmt_only='AppFacts\.FolderNamesOfEveryKindLeadBackToTheirFolder|HandlesDeathTest\.'
# Runs the generator through cmake, which the emulator does not wrap.
host_only='resources_reproducible'

why=""
command -v aarch64-linux-gnu-g++ >/dev/null || why="no aarch64-linux-gnu-g++"
[ -n "$why" ] || command -v qemu-aarch64 >/dev/null || why="no qemu-aarch64"
for lib in /usr/lib/aarch64-linux-gnu/libpng.so /usr/lib/aarch64-linux-gnu/libdeflate.so \
           /usr/lib/aarch64-linux-gnu/libgtest.a \
           /usr/lib/aarch64-linux-gnu/libstdc++.so.6; do
  [ -n "$why" ] || [ -e "$lib" ] || why="no arm64 $(basename "$lib")"
done

# SVG is left out (librsvg with cairo, glib and pango for arm64 would be most of the stage's
# download), which makes this stage also the build and test of a library without SVG.
if [ -z "$why" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
    -DCRVN_QT_BRIDGE=OFF -DCRVN_TESTER=OFF -DCRVN_BENCH=OFF -DCRVN_SVG=OFF >/dev/null
  cmake --build "$build" -j "$jobs"
  file "$build/tests/platform/gdi/test_gdi" | grep -q 'ARM aarch64' || { echo "test-arm64: not an arm64 build" >&2; exit 1; }
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 120 -E "$host_only|$binfmt_only"
  exit 0
fi

command -v aarch64-linux-gnu-g++ >/dev/null || { echo "arm64: skipped, compile and run ($why)"; exit 0; }
# Compile only: each source of the library and its tests as the native build compiles it,
# with the cross compiler; headers of libraries it lacks for arm64 come from the build
# machine's /usr/include, after its own.
[ -f build/compile_commands.json ] || { echo "test-arm64: needs the native build's build/compile_commands.json" >&2; exit 1; }
python3 - "$PWD" "$jobs" <<'PY'
import concurrent.futures, json, shlex, subprocess, sys
root, jobs = sys.argv[1], int(sys.argv[2])
commands = []
for c in json.load(open("build/compile_commands.json")):
    f = c["file"]
    if not (f.startswith(root + "/src/") or f.startswith(root + "/tests/")) or "imagelist_qt" in f \
            or "/tester/" in f or "/resources/" in f:
        continue
    args = shlex.split(c["command"])
    if any("Qt" in a for a in args):
        continue
    args[0] = "aarch64-linux-gnu-g++"
    out = args.index("-o")
    args[out + 1] = "/dev/null"
    args += ["-idirafter", "/usr/include"]
    commands.append((args, c["directory"]))
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    codes = list(pool.map(lambda a: subprocess.run(a[0], cwd=a[1]).returncode, commands))
sys.exit(1 if any(codes) else 0)
PY
echo "arm64: every source compiled; the test run was skipped ($why)"
