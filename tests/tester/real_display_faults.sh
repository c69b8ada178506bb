#!/usr/bin/env bash
# Shows that the real-display stage catches faults on its own: copies the tree once, builds
# the tester there, then puts in each fault below, one at a time, rebuilds, runs the stage and
# takes the fault out again. Prints one line a fault: "caught" when the stage failed, with its
# first failure, or "MISSED" when it passed (and then exits 1). Not part of test.sh (a build
# and a stage run a fault, about 3 minutes in all); run it after changing the stage.
# Usage: tests/tester/real_display_faults.sh [WORKDIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d -t crvn-faults-XXXXXX)}
copy=$work/tree
mkdir -p "$copy"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
cmake -S "$copy" -B "$copy/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCRVN_BENCH=OFF >/dev/null
build() { cmake --build "$copy/build" -j "${CRVN_JOBS:-4}" --target CorvaneImageListTester >/dev/null; }
build

# name | file | text | what it becomes (sed patterns, '|'-free)
faults=(
  "grid 1 px to the right|tester/frmImageListClass.cpp|std::int32_t x = PixelsFromTwips(m_Host.Left(\"cmdShow\") + m_Host.Width(\"cmdShow\"), twipsX);|std::int32_t x = PixelsFromTwips(m_Host.Left(\"cmdShow\") + m_Host.Width(\"cmdShow\"), twipsX) + 1;"
  "Show draws nothing|tester/frmImageListClass.cpp|        list.DrawImage(host::Variant(i)|        if (false) list.DrawImage(host::Variant(i)"
  "twips per pixel truncated|src/platform/gdi/screen.cpp|double TwipsPerPixelX() { return 1440.0 / TheScreen().dpiX; }|double TwipsPerPixelX() { return double(1440 / TheScreen().dpiX); }"
  "twips per pixel truncated by the conversion|tester/frmImageListClass.cpp|const std::int32_t perPixel = host::CLng(host::Variant(twipsPerPixel));|const std::int32_t perPixel = std::int32_t(twipsPerPixel);"
  "controls sized width / twips per pixel|tester/qt_form_window.cpp|return QRect(left, top, PixelsX(c.left + c.width) - left, PixelsY(c.top + c.height) - top);|return QRect(left, top, PixelsX(c.width), PixelsY(c.height));"
  "window placed at 0, 0|tester/qt_form_window.cpp|setGeometry(PixelsX(layout.left), PixelsY(layout.top), m_Surface.Width(), m_Surface.Height());|setGeometry(0, 0, m_Surface.Width(), m_Surface.Height());"
  "message box without text|tester/qt_form_window.cpp|QString::fromStdString(message),|QString(),"
  "message box sign left at 32 px|tester/qt_form_window.cpp|    box.setIconPixmap(ErrorSign|    if (false) box.setIconPixmap(ErrorSign"
  "QT_SCREEN_SCALE_FACTORS not folded into the dpi|tester/qt_desktop.cpp|    return scaling.globalFactor *|    return scaling.globalFactor; (void)"
  "compositor scale not undone|tester/main.cpp|    tester::RestartAtDeviceRatioOne(screen, scaling, originalArgs);|"
)

status=0
for fault in "${faults[@]}"; do
  IFS='|' read -r name file text becomes <<<"$fault"
  [[ $name == *"${CRVN_FAULT:-}"* ]] || continue  # CRVN_FAULT=WORDS: only the faults so named
  cp "$copy/$file" "$work/saved"
  python3 - "$copy/$file" "$text" "$becomes" <<'PY'
import sys
path, text, becomes = sys.argv[1:]
source = open(path).read()
if source.count(text) != 1:
    sys.exit(f"the fault's text is not once in {path}: {text}")
open(path, "w").write(source.replace(text, becomes))
PY
  build
  if /usr/bin/python3 "$source_dir/tests/tester/real_display_test.py" "$copy/build/tester/CorvaneImageListTester" \
      >"$work/stage.log" 2>&1; then
    echo "MISSED  $name"
    status=1
  else
    echo "caught  $name: $(grep -m1 '^FAIL' "$work/stage.log" | cut -c6-130)"
  fi
  cp "$work/saved" "$copy/$file"
done
build
exit $status
