// Makes the emulated screen match the real desktop: its logical dots per inch (and so its
// twips per pixel), its colour depth and size, and the system colours from the desktop's
// palette, so that the window's twips, the 3-D colour mapping of loaded bitmaps and the
// system colours the list translates all agree with what the user sees.
#pragma once

class QPalette;
class QScreen;

namespace tester {

void AdoptDesktop(const QScreen* screen, const QPalette& palette);

}  // namespace tester
