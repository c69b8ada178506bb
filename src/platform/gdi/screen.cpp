#include <corvane/platform/screen.h>

#include "platform/gdi/call_counter.h"
#include "platform/pixels/pixel.h"

#include <array>
#include <atomic>

namespace platform {

namespace {

// The classic three-dimensional scheme, as COLORREF (0x00BBGGRR).
constexpr std::array<COLORREF, COLOR_COUNT> kDefaultColours = {
    RGB(192, 192, 192),  //  0 COLOR_SCROLLBAR
    RGB(0, 128, 128),    //  1 COLOR_BACKGROUND (teal desktop)
    RGB(0, 0, 128),      //  2 COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  //  3 COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  //  4 COLOR_MENU
    RGB(255, 255, 255),  //  5 COLOR_WINDOW
    RGB(0, 0, 0),        //  6 COLOR_WINDOWFRAME
    RGB(0, 0, 0),        //  7 COLOR_MENUTEXT
    RGB(0, 0, 0),        //  8 COLOR_WINDOWTEXT
    RGB(255, 255, 255),  //  9 COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // 10 COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // 11 COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // 12 COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // 13 COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // 14 COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // 15 COLOR_BTNFACE
    RGB(128, 128, 128),  // 16 COLOR_BTNSHADOW
    RGB(128, 128, 128),  // 17 COLOR_GRAYTEXT
    RGB(0, 0, 0),        // 18 COLOR_BTNTEXT
    RGB(192, 192, 192),  // 19 COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // 20 COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // 21 COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // 22 COLOR_3DLIGHT
    RGB(0, 0, 0),        // 23 COLOR_INFOTEXT
    RGB(255, 255, 225),  // 24 COLOR_INFOBK
    RGB(0, 0, 0),        // 25 (no named colour; kept so that every index below 31 answers)
    RGB(0, 0, 255),      // 26 COLOR_HOTLIGHT
    RGB(16, 132, 208),   // 27 COLOR_GRADIENTACTIVECAPTION
    RGB(181, 181, 181),  // 28 COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 0, 128),      // 29 COLOR_MENUHILIGHT
    RGB(192, 192, 192),  // 30 COLOR_MENUBAR
};

// Read by drawing on every thread and set by any: each value is an atomic of its own, read
// relaxed (a plain load), so that a colour set on one thread reaches the others' next
// draws and no draw pays for it. Two values set together (both dpis) may be seen apart for
// the moment between the two stores.
struct Screen {
    std::atomic<int> bitsPerPixel;
    std::atomic<int> dpiX;
    std::atomic<int> dpiY;
    std::atomic<int> width;
    std::atomic<int> height;
    std::array<std::atomic<COLORREF>, COLOR_COUNT> colours;

    Screen() { Reset(); }
    void Reset() {
        bitsPerPixel.store(32, std::memory_order_relaxed);
        dpiX.store(96, std::memory_order_relaxed);
        dpiY.store(96, std::memory_order_relaxed);
        width.store(1024, std::memory_order_relaxed);
        height.store(768, std::memory_order_relaxed);
        for (std::size_t i = 0; i < COLOR_COUNT; ++i) colours[i].store(kDefaultColours[i], std::memory_order_relaxed);
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

int Read(const std::atomic<int>& value) { return value.load(std::memory_order_relaxed); }

constexpr OLE_COLOR kSystemColourFlag = 0x80000000u;

}  // namespace

DWORD GetSysColor(int index) {
    PLATFORM_COUNT_UNPINNED_CALL(GetSysColor);
    return platform::screen::SystemColour(index);
}

BOOL SetSysColors(int count, const int* elements, const COLORREF* values) {
    PLATFORM_COUNT_UNPINNED_CALL(SetSysColors);
    if (count <= 0 || !elements || !values) return 0;
    for (int i = 0; i < count; ++i)
        if (elements[i] < 0 || elements[i] >= COLOR_COUNT) return 0;
    for (int i = 0; i < count; ++i)
        TheScreen().colours[std::size_t(elements[i])].store(values[i] & 0x00FFFFFFu, std::memory_order_relaxed);
    return 1;
}

// A COLORREF (high byte 0) passes; 0x80000000 + an index of the table translates; every
// other value - another high byte, an index past the table, bits between - is refused.
// A null `out` only checks the colour. The palette is not used: every colour is RGB here.
HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE, COLORREF* out) {
    PLATFORM_COUNT_UNPINNED_CALL(OleTranslateColor);
    COLORREF result;
    if ((colour & 0xFF000000u) == 0) {
        result = colour;
    } else if ((colour & 0xFFFFFF00u) == kSystemColourFlag && (colour & 0xFFu) < COLOR_COUNT) {
        result = TheScreen().colours[colour & 0xFFu].load(std::memory_order_relaxed);
    } else {
        return E_INVALIDARG;
    }
    if (out) *out = result;
    return S_OK;
}

namespace screen {

COLORREF SystemColour(int index) {
    if (index < 0 || index >= COLOR_COUNT) return 0;
    return TheScreen().colours[std::size_t(index)].load(std::memory_order_relaxed);
}

std::uint32_t SystemBgra(int index) { return pixel::bgra8888_from_colorref(SystemColour(index)); }

int BitsPerPixel() { return Read(TheScreen().bitsPerPixel); }

void SetBitsPerPixel(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        TheScreen().bitsPerPixel.store(bitsPerPixel, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

int DpiX() { return Read(TheScreen().dpiX); }
int DpiY() { return Read(TheScreen().dpiY); }

void SetDpi(int dpiX, int dpiY) {
    // Below 1 dpi twips per pixel would divide by zero; above 1440 it would be 0.
    if (dpiX < 1 || dpiY < 1 || dpiX > 1440 || dpiY > 1440) return;
    TheScreen().dpiX.store(dpiX, std::memory_order_relaxed);
    TheScreen().dpiY.store(dpiY, std::memory_order_relaxed);
}

double TwipsPerPixelX() { return 1440.0 / DpiX(); }
double TwipsPerPixelY() { return 1440.0 / DpiY(); }
int Width() { return Read(TheScreen().width); }
int Height() { return Read(TheScreen().height); }

void SetSize(int width, int height) {
    if (width < 1 || height < 1) return;
    TheScreen().width.store(width, std::memory_order_relaxed);
    TheScreen().height.store(height, std::memory_order_relaxed);
}

void Reset() { TheScreen().Reset(); }

}  // namespace screen

}  // namespace platform
