#include "tester/qt_desktop.h"

#include <corvane/platform/screen.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

using namespace platform;

namespace tester {
namespace {

struct SysColourRole {
    int index;  // system colour number
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colours a desktop palette says something about directly; the others keep
// their classic values, and the five 3-D colours come from ThreeDColours below.
constexpr SysColourRole kRoles[] = {
    {4, QPalette::Active, QPalette::Window},            // menu
    {5, QPalette::Active, QPalette::Base},              // window background
    {7, QPalette::Active, QPalette::WindowText},        // menu text
    {8, QPalette::Active, QPalette::Text},              // window text
    {13, QPalette::Active, QPalette::Highlight},
    {14, QPalette::Active, QPalette::HighlightedText},
    {17, QPalette::Disabled, QPalette::Text},           // grey text
    {18, QPalette::Active, QPalette::ButtonText},
    {23, QPalette::Active, QPalette::ToolTipText},
    {24, QPalette::Active, QPalette::ToolTipBase},
};

constexpr int kBtnFace = 15, kBtnShadow = 16, kBtnHighlight = 20, k3DDkShadow = 21, k3DLight = 22;

COLORREF ColorRefFrom(const QColor& c) { return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue())); }

// Brightness as the eye weighs the channels, in thousandths.
int Brightness(const QColor& c) { return 299 * c.red() + 587 * c.green() + 114 * c.blue(); }

bool Between(const QColor& c, const QColor& darker, const QColor& brighter) {
    return Brightness(darker) <= Brightness(c) && Brightness(c) <= Brightness(brighter);
}

// `wanted` when it lies between its neighbours in brightness; else halfway between them,
// or the brighter neighbour when even halfway falls outside (a very colourful palette).
QColor Within(const QColor& wanted, const QColor& darker, const QColor& brighter) {
    if (Between(wanted, darker, brighter)) return wanted;
    const QColor half((darker.red() + brighter.red()) / 2, (darker.green() + brighter.green()) / 2,
                      (darker.blue() + brighter.blue()) / 2);
    return Between(half, darker, brighter) ? half : brighter;
}

// The 3-D colours, kept in the order the bevels of buttons and images rely on:
//   button highlight (20) >= 3-D light (22) >= button face (15) >= button shadow (16)
//                                                               >= 3-D dark shadow (21)
// in brightness. Each takes its palette role where that keeps the order:
//   15 face        Button
//   20 highlight   Light, or the face when Light is darker than it
//   22 3-D light   Midlight, else halfway between face and highlight (some styles make
//                  Midlight darker than the face, which would turn light bevels dark)
//   21 dark shadow Shadow, or the face when Shadow is brighter than it
//   16 shadow      Dark, else halfway between dark shadow and face
void SetThreeDColours(const QPalette& palette) {
    const QColor face = palette.color(QPalette::Active, QPalette::Button);
    QColor highlight = palette.color(QPalette::Active, QPalette::Light);
    if (Brightness(highlight) < Brightness(face)) highlight = face;
    QColor darkShadow = palette.color(QPalette::Active, QPalette::Shadow);
    if (Brightness(darkShadow) > Brightness(face)) darkShadow = face;
    const QColor light = Within(palette.color(QPalette::Active, QPalette::Midlight), face, highlight);
    const QColor shadow = Within(palette.color(QPalette::Active, QPalette::Dark), darkShadow, face);
    const int indices[] = {kBtnFace, kBtnHighlight, k3DLight, k3DDkShadow, kBtnShadow};
    const COLORREF values[] = {ColorRefFrom(face), ColorRefFrom(highlight), ColorRefFrom(light),
                               ColorRefFrom(darkShadow), ColorRefFrom(shadow)};
    SetSysColors(int(std::size(indices)), indices, values);
}

}  // namespace

double TakeOverDesktopScaling() {
    // Scaling by the toolkit would blow every pixel up to an uneven block; the window scales
    // itself through its twips per pixel instead.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    double value = factor ? std::strtod(factor, nullptr) : 1;
    qunsetenv("QT_SCALE_FACTOR");
    return std::isfinite(value) && value > 0 ? value : 1;
}

int DesktopDpi(double logicalDpi, double devicePixelRatio, double scaleFactor) {
    const double dpi = logicalDpi * devicePixelRatio * scaleFactor;
    return std::isfinite(dpi) && logicalDpi > 0 && devicePixelRatio > 0 && scaleFactor > 0
               ? int(std::lround(std::min(dpi, 1e6)))
               : 0;
}

// FIXME: a platform that keeps a device pixel ratio of its own with the toolkit's scaling
// off (a compositor's buffer scale) still gets the right twips per pixel, but its window is
// then enlarged by the compositor; only the X11 platform is checked on a real display.
void AdoptDesktop(const QScreen* screen, const QPalette& palette, double scaleFactor) {
    if (screen) {
        const double ratio = screen->devicePixelRatio();
        const int dpiX = DesktopDpi(screen->logicalDotsPerInchX(), ratio, scaleFactor);
        const int dpiY = DesktopDpi(screen->logicalDotsPerInchY(), ratio, scaleFactor);
        platform::screen::SetDpi(dpiX, dpiY);  // a dpi out of range is ignored
        // A desktop of 24 significant bits keeps its pixels in 32-bit words.
        const int depth = screen->depth() == 24 ? 32 : screen->depth();
        platform::screen::SetBitsPerPixel(depth);  // unusual depths are ignored
        platform::screen::SetSize(screen->geometry().width(), screen->geometry().height());
    }
    int indices[std::size(kRoles)];
    COLORREF values[std::size(kRoles)];
    for (std::size_t i = 0; i < std::size(kRoles); ++i) {
        indices[i] = kRoles[i].index;
        values[i] = ColorRefFrom(palette.color(kRoles[i].group, kRoles[i].role));
    }
    SetSysColors(int(std::size(kRoles)), indices, values);
    SetThreeDColours(palette);
}

// Captions were laid out for a small 8-point sans-serif face; a condensed face keeps the
// longest of them ("Get Picture Strip->") inside its button. The window itself sizes the
// face to its dots per inch.
void UseWindowLook(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QFont font("DejaVu Sans Condensed");
    font.setStretch(QFont::Condensed);
    font.setPointSizeF(8);
    app.setFont(font);
}

}  // namespace tester
