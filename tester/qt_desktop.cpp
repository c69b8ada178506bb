#include "tester/qt_desktop.h"

#include "platform/screen.h"

#include <QPalette>
#include <QScreen>

#include <cmath>
#include <iterator>

namespace tester {
namespace {

struct SysColourRole {
    int index;  // system colour number
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colours a desktop palette can say something about; the others keep their
// classic values.
constexpr SysColourRole kRoles[] = {
    {4, QPalette::Active, QPalette::Window},            // menu
    {5, QPalette::Active, QPalette::Base},              // window background
    {7, QPalette::Active, QPalette::WindowText},        // menu text
    {8, QPalette::Active, QPalette::Text},              // window text
    {13, QPalette::Active, QPalette::Highlight},
    {14, QPalette::Active, QPalette::HighlightedText},
    {15, QPalette::Active, QPalette::Button},           // button face
    {16, QPalette::Active, QPalette::Dark},             // button shadow
    {17, QPalette::Disabled, QPalette::Text},           // grey text
    {18, QPalette::Active, QPalette::ButtonText},
    {20, QPalette::Active, QPalette::Light},            // button highlight
    {21, QPalette::Active, QPalette::Shadow},           // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},         // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},
    {24, QPalette::Active, QPalette::ToolTipBase},
};

COLORREF ColorRefFrom(const QColor& c) { return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue())); }

}  // namespace

void AdoptDesktop(const QScreen* screen, const QPalette& palette) {
    if (screen) {
        const int dpiX = int(std::lround(screen->logicalDotsPerInchX()));
        const int dpiY = int(std::lround(screen->logicalDotsPerInchY()));
        if (dpiX > 0 && dpiY > 0) platform::screen::SetDpi(dpiX, dpiY);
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
}

}  // namespace tester
