// Platform pixels as Qt images: bitmaps and surfaces, icons with their masks, and the
// window's own icon from the program's resources.
#pragma once

#include <corvane/platform/gdi.h>
#include <corvane/platform/wintypes.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace tester {

QImage ImageFromPixels(const platform::BitmapPixels& pixels);  // opaque RGB32
QImage ImageFromIcon(platform::HICON icon);  // ARGB32, mask pixels transparent; null on a bad handle
QIcon WindowIconFromResources();   // icon resource 1 of the program; empty when missing
QPixmap LogoFromResources();       // the maker's logo compiled into the program

}  // namespace tester
