#include "tester/qt_desktop.h"

#include <corvane/platform/screen.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QProxyStyle>
#include <QWidget>
#include <QScreen>
#include <QStyleFactory>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// Set by the program for its own restart (RestartAtDeviceRatioOne): each screen's factor as
// the first run worked it out, in the form QT_SCREEN_SCALE_FACTORS has.
constexpr const char* kRestartedFactors = "CRVN_TESTER_DESKTOP_FACTORS";

// A factor as Qt reads it, whatever the locale (which the application object sets from the
// environment before the restart writes its factors): white space before and after is
// skipped, a sign may lead, an exponent may follow. A text Qt would not take, or a factor
// that is not a positive finite number, gives `otherwise`.
double PositiveOr(std::string_view text, double otherwise) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return otherwise;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = error == std::errc() && end == text.data() + text.size() && !text.empty();
    return whole && std::isfinite(value) && value > 0 ? value : otherwise;
}

double PositiveOr(const char* text, double otherwise) {
    return text ? PositiveOr(std::string_view(text), otherwise) : otherwise;
}

std::string Number(double value) {  // the shortest text that reads back as the same double
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("1");
}

// Fusion sizes its option circles, check boxes and icons, and the margins and spacing of
// layouts, by the toolkit's dots per inch, which misses every factor the program took from
// Qt; the window and its message boxes are drawn at the program's own. So the sizes below are
// Fusion's at 96 dpi scaled to that, an option's circle is never taller than its option, so
// that it is drawn whole, and layouts and buttons get Fusion's room at the toolkit's dpi
// scaled on to the program's: a message box comes out the same however the desktop gave its
// scale.
class WindowStyle : public QProxyStyle {
public:
    explicit WindowStyle(QStyle* base) : QProxyStyle(base) {}

    int layoutSpacing(QSizePolicy::ControlType first, QSizePolicy::ControlType second,
                      Qt::Orientation orientation, const QStyleOption* option,
                      const QWidget* widget) const override {
        return AtProgramDpi(QProxyStyle::layoutSpacing(first, second, orientation, option, widget));
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            case PM_LayoutLeftMargin:
            case PM_LayoutTopMargin:
            case PM_LayoutRightMargin:
            case PM_LayoutBottomMargin:
            case PM_LayoutHorizontalSpacing:
            case PM_LayoutVerticalSpacing:
            case PM_ButtonMargin:
                return AtProgramDpi(QProxyStyle::pixelMetric(metric, option, widget));
            default:
                break;
        }
        struct Size {
            PixelMetric metric;
            int at96;
            bool indicator;
        };
        static constexpr Size kSizes[] = {
            {PM_ExclusiveIndicatorWidth, 14, true}, {PM_ExclusiveIndicatorHeight, 14, true},
            {PM_IndicatorWidth, 14, true},          {PM_IndicatorHeight, 14, true},
            {PM_RadioButtonLabelSpacing, 6, false}, {PM_CheckBoxLabelSpacing, 6, false},
            {PM_MessageBoxIconSize, 32, false},     {PM_ButtonIconSize, 16, false},
            {PM_SmallIconSize, 16, false},
        };
        for (const Size& s : kSizes) {
            if (s.metric != metric) continue;
            const int size = int(std::lround(s.at96 * platform::screen::DpiY() / 96.0));
            return s.indicator && widget ? std::min(size, std::max(1, widget->height())) : size;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    // A size the base style made at the toolkit's dpi (that of the first screen, as its size
    // helpers take it), at the program's; cut to a whole pixel as the base style cuts. A
    // negative size asks the layout to find one and stays as it is.
    static int AtProgramDpi(int size) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double toolkitDpi = screen ? std::round(screen->logicalDotsPerInchY()) : 96;
        if (size <= 0 || !(toolkitDpi > 0)) return size;
        return int(size * platform::screen::DpiY() / toolkitDpi);
    }
};

}  // namespace

DesktopScaling TakeOverDesktopScaling() {
    // Scaling by the toolkit would blow every pixel up to an uneven block; the window scales
    // itself through its twips per pixel instead.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    DesktopScaling scaling;
    if (const char* carried = std::getenv(kRestartedFactors)) {
        // QT_SCREEN_SCALE_FACTORS is then the program's own, each screen's the inverse of
        // the compositor's scale there, and stays for Qt to read.
        scaling.restarted = true;
        scaling.screenFactors = carried;
        if (const char* toolkit = std::getenv("QT_SCREEN_SCALE_FACTORS")) scaling.toolkitFactors = toolkit;
        qunsetenv(kRestartedFactors);
        return scaling;
    }
    scaling.globalFactor = PositiveOr(std::getenv("QT_SCALE_FACTOR"), 1);
    if (const char* screens = std::getenv("QT_SCREEN_SCALE_FACTORS")) scaling.screenFactors = screens;
    // With scaling off the rounding policy, physical dots per inch and adjustment policy
    // change nothing; QT_AUTO_SCREEN_SCALE_FACTOR is the older switch that Qt 6 no longer
    // reads. None of them may turn scaling back on.
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI",
                             "QT_DPI_ADJUSTMENT_POLICY"})
        qunsetenv(name);
    return scaling;
}

double ScreenFactor(std::string_view factors, std::string_view screenName, int screenIndex) {
    // Qt drops the entries it cannot read before it counts places, and applies the entries in
    // order, so the last one that names a screen wins.
    double factor = 1;
    int place = 0;
    for (std::size_t from = 0; from <= factors.size();) {
        const std::size_t to = std::min(factors.find(';', from), factors.size());
        const std::string_view entry = factors.substr(from, to - from);
        from = to + 1;
        const std::size_t equals = entry.rfind('=');
        const bool named = equals != std::string_view::npos;
        const double value = PositiveOr(entry.substr(named ? equals + 1 : 0), 0);
        if (value == 0) continue;
        if (named ? entry.substr(0, equals) == screenName : place == screenIndex) factor = value;
        ++place;
    }
    return factor;
}

double DesktopFactor(const QScreen* screen, const DesktopScaling& scaling) {
    if (!screen) return scaling.globalFactor;
    const int index = int(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)));
    return scaling.globalFactor *
           ScreenFactor(scaling.screenFactors, screen->name().toStdString(), index);
}

int CompositorScale(const QScreen* screen, const DesktopScaling& scaling) {
    if (!screen || scaling.toolkitFactors.empty()) return 1;
    const int index = int(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)));
    const double undone = ScreenFactor(scaling.toolkitFactors, screen->name().toStdString(), index);
    return std::max(1, int(std::lround(1 / undone)));
}

namespace {

// One entry a screen, in the form QT_SCREEN_SCALE_FACTORS has: by name where every screen has
// a name of its own that the form can hold, else by place (the order of the screens stays
// the same when the program starts again on the same desktop).
std::string FactorList(const QList<QScreen*>& screens, const std::function<double(const QScreen*)>& factor) {
    std::vector<std::string> names;
    for (const QScreen* s : screens) names.push_back(s->name().toStdString());
    const bool named = std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        return !n.empty() && n.find_first_of(";=") == std::string::npos &&
               std::count(names.begin(), names.end(), n) == 1;
    });
    std::string list;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (i > 0) list += ';';
        if (named) list.append(names[std::size_t(i)]).append(1, '=');
        list += Number(factor(screens[i]));
    }
    return list;
}

}  // namespace

void RestartAtDeviceRatioOne(const DesktopScaling& scaling, const std::vector<std::string>& originalArgs) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    double largest = 1;
    for (const QScreen* s : screens)
        if (s->devicePixelRatio() > 0) largest = std::max(largest, s->devicePixelRatio());
    const bool scaled = std::any_of(screens.begin(), screens.end(), [](const QScreen* s) {
        return s->devicePixelRatio() > 0 && s->devicePixelRatio() != 1;
    });
    if (scaling.restarted || !scaled || originalArgs.empty()) return;
    // Qt's factor on each screen undoes the compositor's scale there (Qt's dots per inch
    // then hold that scale), and the restarted program takes the desktop's own factor for
    // each screen on top. One global factor could undo one scale only: on an output of
    // another scale the window would be drawn halved or enlarged.
    const std::string ours = FactorList(screens, [&](const QScreen* s) { return DesktopFactor(s, scaling); });
    qputenv("QT_SCREEN_SCALE_FACTORS", FactorList(screens, [](const QScreen* s) {
                                           const double ratio = s->devicePixelRatio();
                                           return ratio > 0 ? 1 / ratio : 1;
                                       }).c_str());
    qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
    qputenv(kRestartedFactors, ours.c_str());
    std::vector<char*> argv;
    for (const std::string& arg : originalArgs) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    const int why = errno;
    for (const char* name : {"QT_SCREEN_SCALE_FACTORS", "QT_SCALE_FACTOR_ROUNDING_POLICY", kRestartedFactors})
        qunsetenv(name);
    std::fprintf(stderr,
                 "CorvaneImageListTester: cannot start again at the display's scale (%s); the "
                 "window is shown enlarged up to %s times\n",
                 std::strerror(why), Number(largest).c_str());
}

int DesktopDpi(double logicalDpi, double devicePixelRatio, double scaleFactor) {
    const double dpi = logicalDpi * devicePixelRatio * scaleFactor;
    if (!(logicalDpi > 0 && devicePixelRatio > 0 && scaleFactor > 0) || std::isnan(dpi)) return 0;
    return int(std::lround(std::min(dpi, double(kMaxDesktopDpi))));
}

Dpi ScreenDpi(const QScreen* screen, double scaleFactor) {
    if (!screen) return {};
    const double ratio = screen->devicePixelRatio();
    return {DesktopDpi(screen->logicalDotsPerInchX(), ratio, scaleFactor),
            DesktopDpi(screen->logicalDotsPerInchY(), ratio, scaleFactor)};
}

void AdoptDesktop(const QScreen* screen, const QPalette& palette, double scaleFactor) {
    if (screen) {
        const double ratio = screen->devicePixelRatio();
        const auto [dpiX, dpiY] = ScreenDpi(screen, scaleFactor);
        if (std::max(dpiX, dpiY) == kMaxDesktopDpi &&
            std::max(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY()) * ratio *
                    scaleFactor > kMaxDesktopDpi)
            std::fprintf(stderr,
                         "CorvaneImageListTester: the desktop's scale asks for more than %d dots "
                         "per inch; the window is laid out at %d\n",
                         kMaxDesktopDpi, kMaxDesktopDpi);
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
// face to its dots per inch, and the style its indicators and icons.
void UseWindowLook(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(new WindowStyle(fusion));
    QFont font("DejaVu Sans Condensed");
    font.setStretch(QFont::Condensed);
    font.setPointSizeF(8);
    app.setFont(font);
}

}  // namespace tester
