// The emulated screen: its bits per pixel, dots per inch (and so twips per pixel), size,
// and the system colour table behind GetSysColor. Defaults are a 32-bit, 96 dpi,
// 1024 x 768 screen with the classic three-dimensional colours (documented in screen.cpp).
// Tests and the window host change them; nothing here is thread-safe, by design.
#pragma once

#include <corvane/platform/wintypes.h>

#include <cstdint>

namespace platform {

DWORD GetSysColor(int index);  // 0 for an index outside the table
BOOL SetSysColors(int count, const int* elements, const COLORREF* values);
HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE palette, COLORREF* out);

namespace screen {

// GetSysColor without counting a call, for the platform's own use.
COLORREF SystemColour(int index);
// The same colour as a bgra8888 word (alpha 0), as drawing code takes it.
std::uint32_t SystemBgra(int index);

int BitsPerPixel();
void SetBitsPerPixel(int bitsPerPixel);  // 1, 4, 8, 16, 24 or 32; others are ignored
int DpiX();
int DpiY();
void SetDpi(int dpiX, int dpiY);  // 1 .. 1440; others are ignored
// 1440 / dpi as it is, not rounded (7.5 at 192 dpi, 11.52 at 125): a conversion to whole
// pixels takes it to a whole number by its own rule, and rounding it here would round twice.
double TwipsPerPixelX();
double TwipsPerPixelY();
int Width();
int Height();
void SetSize(int width, int height);  // both at least 1, else ignored
// Back to the defaults above: depth, dpi, size and the whole colour table.
void Reset();

}  // namespace screen

}  // namespace platform
