// Device contexts, bitmaps, brushes and pixels.
//
// Promises: every call takes any handle value; 0, destroyed, stale, forged and wrong-kind
// handles give the call's failure result (0, FALSE, CLR_INVALID) and change nothing.
// A bitmap keeps its bits per pixel (1, 4, 8, 16, 24, 32) and its palette; whatever is
// drawn into it is stored as the nearest colour it can hold (16 bits: 5-5-5; the default
// palettes are listed in pixel.h). A bitmap is selected into at most one memory context at
// a time and cannot be deleted while selected; DeleteDC leaves the bitmap to its owner.
// Bitmaps hold at most kMaxImagePixels (size_limits.h) pixels.
//
// CreateDCA("DISPLAY") is the emulated screen: it has no pixels, so drawing on it succeeds
// and is discarded, GetPixel on it gives CLR_INVALID and it is no BitBlt source. A memory
// context starts with a shared 1 x 1 black monochrome bitmap and a white brush. A solid
// brush paints the low 24 bits of its colour: CreateSolidBrush(-1) paints white. FillRect
// also takes a system colour index + 1 as its brush. The platform:: helpers below are no
// counted calls (call_counts.h).
#pragma once

#include <corvane/platform/pixel_words.h>
#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

HDC CreateDCA(const char* driver, const char* device, const char* output, const void* initData);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBRUSH CreateSolidBrush(COLORREF colour);

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);  // OBJ_BITMAP or OBJ_BRUSH
BOOL DeleteObject(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);
int GetObjectA(HGDIOBJ object, int cb, void* out);

COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);

// Bits in the bitmap's own format, rows padded to 16 bits, top-down (as CreateBitmap takes them).
// Returns the bytes copied (at most cb); bits null returns the size needed. A palette with a
// colour twice gives back the first of its indices.
LONG GetBitmapBits(HBITMAP bitmap, LONG cb, void* bits);
// Rows padded to 32 bits; biHeight > 0 bottom-up, < 0 top-down; bits null fills the header only.
// hdc may be 0. Depths 1-32 with BI_RGB (16 bits is 5-5-5); returns the lines copied.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);

// Extensions for the rest of platform/, the host and tests. Pixels are bgra8888 words
// (0xAARRGGBB), rows top-down, no padding.

// A bitmap of the given depth from pixels; they are stored as the nearest colour the depth
// holds. For 1, 4 and 8 bits the palette (up to 2^bpp entries, as 0x00RRGGBB) is kept; null
// means the default palette of that depth. Returns 0 on a bad size or depth.
HBITMAP CreateBitmapFromBgra(int width, int height, int bitsPerPixel, const std::uint32_t* bgra,
                             const std::uint32_t* palette = nullptr, int paletteSize = 0);

// The same from pixels that become the bitmap's own storage, without a copy: for a
// large picture the peak is the bitmap alone. They are quantised in place (a cache keeps
// the nearest-colour search to once a colour) unless `quantised` says that every pixel is
// already a colour the bitmap holds: an entry of its palette with alpha 0 at 8 bits or
// fewer, alpha 0 at 24 bits, any value at 32. `bgra` must hold width * height pixels;
// after the call its contents are unspecified, whatever the result.
HBITMAP CreateBitmapFromPixels(int width, int height, int bitsPerPixel,
                               PixelWords&& bgra,
                               const std::uint32_t* palette = nullptr, int paletteSize = 0,
                               bool quantised = false);

// A bitmap of 1, 4 or 8 bits that keeps `indices` (width * height palette indices, one a
// byte, rows top-down) as its storage, without a copy; it reads as the bitmap of the
// palette's colours would. Indices are the caller's to check (a decoder refuses those past
// the palette; any that are read as black). 0 on a bad size, depth or palette; `indices`
// is taken on success.
HBITMAP CreateBitmapFromIndices(int width, int height, int bitsPerPixel,
                                std::unique_ptr<std::uint8_t[]>&& indices,
                                const std::uint32_t* palette, int paletteSize);

struct BitmapPixels {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint32_t> bgra;     // width * height, alpha as stored (0 below 32 bits)
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB, for 1, 4 and 8 bits
};
// Reads a bitmap back; false for a handle that is no bitmap.
bool ReadBitmap(HBITMAP bitmap, BitmapPixels& out);

// The bitmap selected into a context (its default 1 x 1 monochrome one included), or 0.
HBITMAP SelectedBitmap(HDC hdc);

// A memory context that owns a new bitmap of the screen's format; for the window's surface.
// DeleteDC frees both; no other bitmap can be selected into it.
HDC CreateSurfaceDC(int width, int height);

}  // namespace platform
