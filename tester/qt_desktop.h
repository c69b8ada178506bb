// Makes the emulated screen match the real desktop: its dots per inch (and so its twips per
// pixel), its colour depth and size, and the system colours from the desktop's palette, so
// that the window's twips, the 3-D colour mapping of loaded bitmaps and the system colours
// the list translates all agree with what the user sees.
//
// The window is laid out and drawn in device pixels at the desktop's real dots per inch, so
// that images stay crisp at 1:1: the toolkit must not scale it up as a picture. Every way a
// desktop gives Qt a scale (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, QT_ENABLE_HIGHDPI_SCALING
// and its older and finer settings, a compositor's output scale) ends as the program's dots
// per inch with Qt's own scaling off. Call TakeOverDesktopScaling before the application
// object is made, RestartAtDeviceRatioOne and AdoptDesktop after it with what it returned.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QApplication;
class QPalette;
class QScreen;

namespace tester {

// What the environment asked of Qt's scaling, taken out of it before Qt reads it.
struct DesktopScaling {
    double globalFactor = 1;    // QT_SCALE_FACTOR (1 when none or not a positive number)
    std::string screenFactors;  // QT_SCREEN_SCALE_FACTORS as given
    // Set when this run is the program started again by RestartAtDeviceRatioOne; the screen
    // factors are then what the first run worked out for each screen (the global factor
    // folded in), on top of Qt's dots per inch there with the compositor's scale undone.
    bool restarted = false;
    // Then also Qt's own factors, which undo the compositor's scale on each screen.
    std::string toolkitFactors;
};

// Turns off the toolkit's own scaling and takes every scale setting out of the environment.
DesktopScaling TakeOverDesktopScaling();

// The factor QT_SCREEN_SCALE_FACTORS gives a screen, read as Qt reads it: entries separated by
// ';', each "NAME=FACTOR" for the screen of that name or a bare FACTOR for the screen at that
// place among the entries that can be read (white space around a factor and a leading '+'
// are taken, as Qt takes them). When several entries name the screen the last one counts,
// as in Qt. 1 when no entry names the screen with a positive finite factor.
double ScreenFactor(std::string_view factors, std::string_view screenName, int screenIndex);

// The factor, on top of the screen's logical dots per inch, that the desktop asked for on
// `screen` (global times screen factor).
double DesktopFactor(const QScreen* screen, const DesktopScaling& scaling);

// A compositor that keeps a scale of its own with Qt's scaling off (Wayland's output scale)
// leaves Qt drawing every pixel of the window as a block of ratio x ratio on an output of
// that scale. Qt reads its factors once, as it starts, so then the program starts itself
// again, with the inverse of each screen's ratio as Qt's factor for that screen (device
// pixels drawn 1:1 on every output, whatever their scales) and the ratio folded into each
// screen's dots per inch. Returns when no restart is needed, or when the restart cannot be
// made (the window is then enlarged by the compositor, and a line on standard error says
// so). A screen that comes after the restart has no factor of Qt's: on an output of a
// scale above 1 the window is enlarged there, as the line above says.
void RestartAtDeviceRatioOne(const DesktopScaling& scaling, const std::vector<std::string>& originalArgs);

// The compositor's scale on `screen` that the restart undid (1 on a screen without one, or
// where the program did not start again): the compositor takes the window in blocks of that
// many pixels a side.
int CompositorScale(const QScreen* screen, const DesktopScaling& scaling);

// The most dots per inch the window is laid out at: one twip a pixel. Beyond it the twips
// would round to no pixels at all.
constexpr int kMaxDesktopDpi = 1440;

// The desktop's real dots per inch: the logical value times the device pixel ratio times the
// desktop's factor, to the nearest whole number, at most kMaxDesktopDpi (0 when any of them
// is not positive). A window laid out larger than its screen keeps its size and place and
// reaches past the screen's edges, as a window of any program that large would.
int DesktopDpi(double logicalDpi, double devicePixelRatio, double scaleFactor);

struct Dpi {
    int x = 0, y = 0;
};

// The dots per inch the window is laid out at on `screen`: DesktopDpi of its logical dots
// per inch, its device pixel ratio and `scaleFactor` (0, 0 without a screen).
Dpi ScreenDpi(const QScreen* screen, double scaleFactor);

// Says on standard error when the desktop asked for more than kMaxDesktopDpi.
void AdoptDesktop(const QScreen* screen, const QPalette& palette, double scaleFactor = 1);

// The toolkit style and font the layout was made for.
void UseWindowLook(QApplication& app);

}  // namespace tester
