#!/usr/bin/env bash
# instructions.sh BASE_BUILD [BUILD]: the instructions one call of each hot path executes
# in two builds (callgrind), for a change that must cost one thread nothing. Times of a
# small draw move by a quarter between builds whose code of it is the same, as where the
# linker puts unchanged functions changes; the instructions a call executes do not, so
# they tell what a change added. Build both with the benchmarks (the default), e.g. the
# commit before the change in a folder of its own:
#   mkdir /tmp/before && git archive HEAD~1 | tar -x -C /tmp/before
#   cmake -S /tmp/before -B /tmp/before/build -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build /tmp/before/build --target bench_gdi bench_imagelist bench_files
#   bench/instructions.sh /tmp/before/build
# Each figure is the benchmark's instructions inside the named call over its calls.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
# Benchmarks only: never installed by test.sh.
CRVN_BENCH_INSTRUCTION_PACKAGES=(valgrind)
crvn_install_missing "${CRVN_BENCH_INSTRUCTION_PACKAGES[@]}"
base=${1:?usage: bench/instructions.sh BASE_BUILD [BUILD]}
build=${2:-$root/build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# benchmark program; its filter; the call counted (demangled, up to its argument list)
cases=(
  "platform/gdi/bench_gdi;masked24/ImageList_Draw/side:(16|32)$;platform::ImageList_Draw("
  "platform/gdi/bench_gdi;blend50/ImageList_DrawEx/side:(16|32)$;platform::ImageList_DrawEx("
  "imagelist/bench_imagelist;looks/DrawImage/look:[0-3]$;cCRVNImageList::DrawImage("
  "imagelist/bench_imagelist;lookup/ItemIndex_last_key/keys:1000$;cCRVNImageList::ItemIndex("
  "imagelist/bench_imagelist;lookup/KeyExists_missing/keys:1000$;cCRVNImageList::KeyExists("
  "platform/files/bench_files;^LoadImageA/(8|24)-bit/1024x768$;platform::LoadImageA("
)

# Instructions inside the call over the number of times it was called.
per_call() {
  python3 - "$1" "$2" <<'EOF'
import re, sys
path, call = sys.argv[1], sys.argv[2]
total, calls, names, callee = 0, 0, {}, ""
for line in open(path):
    if line.startswith(("summary:", "totals:")):
        total = int(line.split()[1])
    m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.strip())
    if m:
        kind, index, name = m.groups()
        if name:
            names[index] = name
        if kind == "cfn":
            callee = names.get(index, "")
        continue
    m = re.match(r"^calls=(\d+)", line)
    if m and callee.startswith(call):
        calls += int(m.group(1))
print(f"{total / calls:.0f}" if calls else "no calls")
EOF
}

printf '%-48s %12s %12s %8s\n' "benchmark (instructions a call)" "base" "this" "ratio"
for c in "${cases[@]}"; do
  IFS=';' read -r program filter call <<< "$c"
  for name in $("$build/bench/$program" --benchmark_list_tests --benchmark_filter="$filter"); do
    exact="^${name}\$"
    figures=()
    for side in "$base" "$build"; do
      valgrind --tool=callgrind --callgrind-out-file="$out/run.out" "--toggle-collect=${call}*" \
        "$side/bench/$program" --benchmark_filter="$exact" --benchmark_min_time=0.3 > /dev/null 2>&1
      figures+=("$(per_call "$out/run.out" "$call")")
    done
    ratio=$(python3 -c "import sys; a, b = sys.argv[1:]; print(f'{float(b) / float(a):.3f}')" "${figures[@]}" 2>/dev/null || echo "-")
    printf '%-48s %12s %12s %8s\n' "$name" "${figures[0]}" "${figures[1]}" "$ratio"
  done
done
