// Basic types, records and flag values of the desktop API that platform/ stands in for.
// Handles are plain 32-bit values (0 = none); every call checks kind and generation itself,
// so a handle of the wrong kind is a failure result, never undefined behaviour.
#pragma once

#include <cstdint>

namespace platform {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;

using COLORREF = std::uint32_t;   // 0x00BBGGRR
using OLE_COLOR = std::uint32_t;  // COLORREF, or 0x80000000 | system colour index

using HANDLE32 = std::uint32_t;
using HGDIOBJ = HANDLE32;
using HBITMAP = HANDLE32;
using HBRUSH = HANDLE32;
using HPALETTE = HANDLE32;
using HDC = HANDLE32;
using HICON = HANDLE32;
using HCURSOR = HANDLE32;
using HIMAGELIST = HANDLE32;
using HINSTANCE = HANDLE32;
using HMODULE = HANDLE32;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
// The records keep the API's 32-bit layout on every build; four 4-byte edges give 16, and a
// changed field type stops compilation here.
static_assert(sizeof(RECT) == 16);

struct POINT {
    LONG x;
    LONG y;
};
static_assert(sizeof(POINT) == 8);

// The 24-byte record GetObjectA fills for a bitmap. bmBits is a 32-bit address in the
// original API; we never expose our pixel memory through it, so it is always 0.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    std::uint32_t bmBits;
};
// Four LONGs, two WORDs and a 32-bit bmBits add up to 16 + 4 + 4 = 24; a real pointer in bmBits
// would break this on a 64-bit build.
static_assert(sizeof(BITMAP) == 24);

// What GetObjectA fills for a brush (32-bit layout).
struct LOGBRUSH {
    UINT lbStyle;  // BS_SOLID
    COLORREF lbColor;
    std::uint32_t lbHatch;
};
static_assert(sizeof(LOGBRUSH) == 12);
constexpr UINT BS_SOLID = 0;

// CreateIconIndirect copies the pictures, so the caller still owns both bitmaps afterwards;
// GetIconInfo fills the record with new ones that the caller must delete.
struct ICONINFO {
    BOOL fIcon;  // TRUE icon, FALSE cursor
    // Read for cursors only: CreateIconIndirect gives an icon its centre instead, so a
    // 32-pixel-wide icon gets 16 whatever is set here.
    DWORD xHotspot;
    DWORD yHotspot;
    // Required: creation fails without a live bitmap here, or when it is smaller than the colour
    // picture.
    HBITMAP hbmMask;
    // 0 makes a monochrome icon of half the mask's height, so a 32 x 64 mask gives 32 x 32. A
    // non-zero handle that is no bitmap makes creation fail.
    HBITMAP hbmColor;
};
static_assert(sizeof(ICONINFO) == 20);

// Blue comes first in memory, so on a little-endian machine the four bytes read as 0x00RRGGBB, the
// reverse of a COLORREF; copying one onto the other swaps red and blue.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The table has room for all 256 entries of an 8-bit image, so sizeof is 40 + 256 * 4 = 1064. A
// header with a shorter table behind it must not be copied by sizeof.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

// Red lands in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
// The top byte is ignored by all three getters, so a system-colour OLE_COLOR must be resolved
// first: 0x80000005 would give red 5, which is the index.
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

// Status codes
constexpr HRESULT S_OK = 0;
// The set high bit makes each failure code negative as an HRESULT, so a test for < 0 catches them
// all while S_OK passes.
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);

// Colours
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
// Equal to CLR_INVALID, so the value alone cannot tell "no colour" from a failed call.
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
// The low 24 bits are 0, so this must be compared as a whole before the channels are taken, or it
// turns into black.
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// Image lists
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
// Covers the bits of every ILC_COLOR4 to ILC_COLOR32 value, so the depth has to be compared as a
// field: flags & ILC_COLOR8 is non-zero for this one too.
constexpr UINT ILC_COLORDDB = 0x00FE;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_MASK = 0x0010;
constexpr UINT ILD_BLEND25 = 0x0002;
constexpr UINT ILD_BLEND50 = 0x0004;
constexpr UINT ILD_FOCUS = ILD_BLEND25;
constexpr UINT ILD_SELECTED = ILD_BLEND50;
constexpr UINT ILD_BLEND = ILD_BLEND50;

constexpr UINT ILCF_MOVE = 0x0000;
constexpr UINT ILCF_SWAP = 0x0001;

// Images and loading
constexpr UINT IMAGE_BITMAP = 0;
// The requested type decides the kind of handle, not the file: a cursor file loaded as an icon
// loses its hot spot to the centre.
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;

constexpr UINT LR_DEFAULTCOLOR = 0x0000;
// Wins over LR_CREATEDIBSECTION when a bitmap is loaded with both: the result has 1 bit per pixel.
constexpr UINT LR_MONOCHROME = 0x0001;
constexpr UINT LR_COPYRETURNORG = 0x0004;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_LOADTRANSPARENT = 0x0020;
// Turns a zero width or height into 32 for icons and cursors; bitmap loading does not look at it.
constexpr UINT LR_DEFAULTSIZE = 0x0040;
// Changes only pictures of at most 8 bits per pixel: 0x808080, 0xC0C0C0 and 0xDFDFDF become
// COLOR_3DSHADOW, COLOR_3DFACE and COLOR_3DLIGHT.
constexpr UINT LR_LOADMAP3DCOLORS = 0x1000;
// Keeps the picture's own depth instead of the screen's, except that 2 bits become 4 and 16 bits
// become 24 when 5-5-5 would lose colours. Alpha survives in a loaded bitmap only with this flag
// and 32 bits.
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT LR_SHARED = 0x8000;

// Predefined icons and cursors (module 0)
constexpr UINT IDI_APPLICATION = 32512;
constexpr UINT IDI_HAND = 32513;
constexpr UINT IDI_ERROR = IDI_HAND;
constexpr UINT IDI_QUESTION = 32514;
constexpr UINT IDI_EXCLAMATION = 32515;
constexpr UINT IDI_WARNING = IDI_EXCLAMATION;
constexpr UINT IDI_ASTERISK = 32516;
constexpr UINT IDI_INFORMATION = IDI_ASTERISK;
// Same number as IDI_APPLICATION, so a predefined image is identified by its type and id together.
constexpr UINT IDC_ARROW = 32512;

// Raster operations
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// GetDeviceCaps
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// GetObjectType values
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_MEMDC = 10;

// DIB colour usage and compression
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD BI_ALPHABITFIELDS = 6;

// DrawStateA
constexpr UINT DST_COMPLEX = 0x0000;
constexpr UINT DST_TEXT = 0x0001;
constexpr UINT DST_PREFIXTEXT = 0x0002;
// The low four bits hold a number, not separate flags: 3 is also DST_TEXT | DST_PREFIXTEXT, which
// is why DrawStateA masks with 0x000F and compares for equality.
constexpr UINT DST_ICON = 0x0003;
constexpr UINT DST_BITMAP = 0x0004;
constexpr UINT DSS_NORMAL = 0x0000;
constexpr UINT DSS_UNION = 0x0010;
// DrawStateA accepts this state only on its own; combined with DSS_MONO it is 0x00A0 and the call
// returns FALSE.
constexpr UINT DSS_DISABLED = 0x0020;
constexpr UINT DSS_MONO = 0x0080;

// System colour indices (GetSysColor)
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
// Index 25 has no name here but lies below COLOR_COUNT, so a table indexed by these values needs a
// slot for it.
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;
constexpr int COLOR_COUNT = 31;  // valid indices are 0 .. COLOR_COUNT - 1

}  // namespace platform
