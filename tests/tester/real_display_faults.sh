#!/usr/bin/env bash
# Shows that the real-display stage catches faults on its own: copies the tree once, builds
# the tester there, then puts in each fault below, one at a time, rebuilds, runs the stage and
# takes the fault out again. Prints one line a fault: "caught" when the stage failed, with its
# first failure, or "MISSED" when it passed (and then exits 1). The stage runs on X alone
# (--x-only) but for the faults marked (Wayland), which only a compositor shows. Not part of
# test.sh (a build and a stage run a fault, about a minute each, 30 to 45 minutes in all;
# CRVN_FAULT picks some by name); run it after changing the stage.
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

# name | file | text | what it becomes (taken as they are, '|'-free)
faults=(
  "grid 1 px to the right|tester/frmImageListClass.cpp|std::int32_t x = PixelsFromTwips(m_Host.Left(\"cmdShow\") + m_Host.Width(\"cmdShow\"), twipsX);|std::int32_t x = PixelsFromTwips(m_Host.Left(\"cmdShow\") + m_Host.Width(\"cmdShow\"), twipsX) + 1;"
  "Show draws nothing|tester/frmImageListClass.cpp|        list.DrawImage(host::Variant(i)|        if (false) list.DrawImage(host::Variant(i)"
  "twips per pixel truncated|src/platform/gdi/screen.cpp|double TwipsPerPixelX() { return 1440.0 / TheScreen().dpiX; }|double TwipsPerPixelX() { return double(1440 / TheScreen().dpiX); }"
  "twips per pixel truncated by the conversion|tester/frmImageListClass.cpp|const std::int32_t perPixel = host::CLng(host::Variant(twipsPerPixel));|const std::int32_t perPixel = std::int32_t(twipsPerPixel);"
  "controls sized width / twips per pixel|tester/qt_form_window.cpp|return QRect(left, top, PixelsX(c.left + c.width) - left, PixelsY(c.top + c.height) - top);|return QRect(left, top, PixelsX(c.width), PixelsY(c.height));"
  "window placed at 0, 0|tester/qt_form_window.cpp|setGeometry(QRect(FirstScreenOrigin() + QPoint(PixelsX(layout.left), PixelsY(layout.top)), client));|setGeometry(QRect(QPoint(0, 0), client));"
  "window placed from the desktop's corner, not its monitor's|tester/qt_form_window.cpp|setGeometry(QRect(FirstScreenOrigin() + QPoint(|setGeometry(QRect(QPoint("
  "window keeps its first layout on a monitor of another factor|tester/main.cpp|    window.FollowScreens(dpiOf, |    if (false) window.FollowScreens(dpiOf, "
  "no larger surface for a denser monitor that came after start|tester/qt_form_window.cpp|        if (!m_Surface.Remake(|        if (true || !m_Surface.Remake("
  "the list keeps the surface it was made with|tester/qt_form_window.cpp|        m_Form.SurfaceRemade();|"
  "message box without text|tester/qt_form_window.cpp|QString::fromStdString(message),|QString(),"
  "message box sign left at 32 px|tester/qt_form_window.cpp|    box.setIconPixmap(ErrorSign|    if (false) box.setIconPixmap(ErrorSign"
  "QT_SCREEN_SCALE_FACTORS not folded into the dpi|tester/qt_desktop.cpp|    return scaling.globalFactor *|    return scaling.globalFactor; (void)"
  "restart for the first output's scale only (Wayland)|tester/qt_desktop.cpp|const bool scaled = std::any_of(screens.begin(), screens.end(),|const bool scaled = std::any_of(screens.begin(), screens.begin() + 1,"
  "controls repaint only their own pixels on a scale-2 output (Wayland)|tester/qt_form_window.cpp|    if (whole != painted) update(whole);|"
  "compositor scale not undone (Wayland)|tester/main.cpp|    tester::RestartAtDeviceRatioOne(scaling, originalArgs);|"
  "Selected draws the normal look|tester/frmImageListClass.cpp|const host::Variant bSelected(m_Host.Value(\"optStyle(1)\"));|const host::Variant bSelected(m_Host.Value(\"optStyle(3)\"));"
  "Normal draws the disabled look|tester/frmImageListClass.cpp|const host::Variant bDisabled(m_Host.Value(\"optStyle(2)\"));|const host::Variant bDisabled(m_Host.Value(\"optStyle(0)\"));"
  "an option redraws at once|tester/qt_form_window.cpp|if (checked) TraceLine(\"option\", name);|if (checked) TraceLine(\"option\", name); if (checked && m_Activated) Dispatch(&frmImageListClass::cmdShow_Click);"
  "Cut blends towards the window text colour|tester/frmImageListClass.cpp|bSelected, bCut, bDisabled, m_Host.BackColor(),|bSelected, bCut, bDisabled, 0x80000008u,"
  "strip on another background|tester/frmImageListClass.cpp|constexpr COLORREF kStripBack = 0x0080FF00;|constexpr COLORREF kStripBack = 0x00FF8000;"
  "picStrip keeps its size|tester/qt_form_window.cpp|return new PictureBox(this, c.name == \"picStrip\");|return new PictureBox(this, false);"
  "a picture 1 px in from its box's corner|tester/qt_form_window.cpp|if (!m_Image.isNull()) painter.drawImage(contentsRect().topLeft(), m_Image);|if (!m_Image.isNull()) painter.drawImage(contentsRect().topLeft() + QPoint(1, 1), m_Image);"
  "3-D light is Midlight though darker than the face|tester/qt_desktop.cpp|const QColor light = Within(palette.color(QPalette::Active, QPalette::Midlight), face, highlight);|const QColor light = palette.color(QPalette::Active, QPalette::Midlight);"
  "button highlight and shadow swapped|tester/qt_desktop.cpp|const int indices[] = {kBtnFace, kBtnHighlight, k3DLight, k3DDkShadow, kBtnShadow};|const int indices[] = {kBtnFace, kBtnShadow, k3DLight, k3DDkShadow, kBtnHighlight};"
  "selection colour from another palette role|tester/qt_desktop.cpp|{13, QPalette::Active, QPalette::Highlight},|{13, QPalette::Active, QPalette::Mid},"
  "lblHeight reads Height:|tester/form_description.cpp|{\"lblHeight\", K::Label, \"Height\",|{\"lblHeight\", K::Label, \"Height:\","
  "depth label says 24 bits|tester/frmImageListClass.cpp|case 24: return \"24 bit\";|case 24: return \"24 bits\";"
  "a label shows other than its caption|tester/qt_form_window.cpp|l->setText(QString::fromStdString(caption));|l->setText(QString::fromStdString(caption + \" \"));"
  "Get Picture shows image 2|tester/frmImageListClass.cpp|ItemPicture(host::Variant(std::int16_t(1)))|ItemPicture(host::Variant(std::int16_t(2)))"
  "Save Icon saves the strip's picture|tester/frmImageListClass.cpp|const platform::PictureRef picture = m_Host.Picture(\"picIcon\");|const platform::PictureRef picture = m_Host.Picture(\"picStrip\");"
  "Clear does not redraw|tester/frmImageListClass.cpp|for (std::int32_t i = n; i >= 1; --i) list.RemoveImage(host::Variant(i));|for (std::int32_t i = n; i >= 1; --i) list.RemoveImage(host::Variant(i)); return;"
  "message box margins at the toolkit's dpi|tester/qt_desktop.cpp|                return AtProgramDpi(QProxyStyle::pixelMetric(metric, option, widget));|                return QProxyStyle::pixelMetric(metric, option, widget);"
  "Get Resource masks magenta instead of cyan|tester/frmImageListClass.cpp|false, kCyan,|false, 0x00FF00FFu,"
)

status=0
for fault in "${faults[@]}"; do
  IFS='|' read -r name file text becomes <<<"$fault"
  # CRVN_FAULT=WORDS[,WORDS...]: only the faults whose names hold one of them
  IFS=, read -ra wanted <<<"${CRVN_FAULT:-}"
  chosen=$((${#wanted[@]} == 0))
  for words in "${wanted[@]}"; do [[ $name == *"$words"* ]] && chosen=1; done
  ((chosen)) || continue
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
  # Each fault but those only a compositor can show is caught on X alone.
  only=--x-only
  [[ $name == *"(Wayland)" ]] && only=
  if /usr/bin/python3 "$source_dir/tests/tester/real_display_test.py" "$copy/build/tester/CorvaneImageListTester" \
      $only >"$work/stage.log" 2>&1; then
    echo "MISSED  $name"
    status=1
  else
    echo "caught  $name: $(grep -m1 '^FAIL' "$work/stage.log" | cut -c6-130)"
  fi
  cp "$work/saved" "$copy/$file"
done
build
exit $status
