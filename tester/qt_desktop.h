// Makes the emulated screen match the real desktop: its dots per inch (and so its twips per
// pixel), its colour depth and size, and the system colours from the desktop's palette, so
// that the window's twips, the 3-D colour mapping of loaded bitmaps and the system colours
// the list translates all agree with what the user sees.
//
// The window is laid out and drawn in device pixels at the desktop's real dots per inch, so
// that images stay crisp at 1:1: the toolkit must not scale it up as a picture. Call
// TakeOverDesktopScaling before the application object is made, then AdoptDesktop with what
// it returned.
#pragma once

class QApplication;
class QPalette;
class QScreen;

namespace tester {

// Turns off the toolkit's own scaling of windows and takes the global scale factor a user
// may have set for it out of the environment; returns that factor (1 when none or not a
// positive number), which AdoptDesktop folds into the dots per inch instead.
double TakeOverDesktopScaling();

// The desktop's real dots per inch: the logical value times the device pixel ratio times the
// taken-over scale factor, to the nearest whole number (0 when any of them is not positive).
int DesktopDpi(double logicalDpi, double devicePixelRatio, double scaleFactor);

void AdoptDesktop(const QScreen* screen, const QPalette& palette, double scaleFactor = 1);

// The toolkit style and font the layout was made for.
void UseWindowLook(QApplication& app);

}  // namespace tester
