// The objects behind bitmap, brush, device-context and icon handles, for the files of
// platform/ that make or read them.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "platform/internal/ is for platform/ and its own tests only"
#endif

#include "platform/internal/handles.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <vector>

namespace platform {

struct BitmapObject : Object {
    static constexpr ObjectKind kKind = ObjectKind::Bitmap;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB, for 1, 4 and 8 bits
    std::vector<std::uint32_t> pixels;   // bgra8888, already quantised, rows top-down
    HDC selectedInto = 0;                // the one memory context holding it (stock: 0)
    bool stock = false;                  // the shared 1 x 1 default of memory contexts

    std::uint32_t Quantise(std::uint32_t bgra) const;
    void Store(std::size_t index, std::uint32_t bgra) { pixels[index] = Quantise(bgra); }
};

struct BrushObject : Object {
    static constexpr ObjectKind kKind = ObjectKind::Brush;
    COLORREF colour = 0;
    bool stock = false;  // the white default brush of every context
};

enum class DcType { Screen, Memory, Surface };

struct DcObject : Object {
    static constexpr ObjectKind kKind = ObjectKind::DeviceContext;
    DcType type = DcType::Memory;
    HBITMAP bitmap = 0;  // memory and surface contexts only
    HBRUSH brush = 0;
};

// An icon or a cursor. `andMask` is 1 where the screen shows through (the AND mask),
// `colour` is the XOR image; with alpha, the colour's alpha decides instead.
struct IconObject : Object {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;  // of the colour picture, for GetIconInfo
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> colour;   // bgra8888, width * height
    std::vector<std::uint8_t> andMask;  // 0 or 1, width * height
    bool hasAlpha = false;
    bool monochrome = false;  // made without a colour bitmap: GetIconInfo gives the mask only
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
};

// Finding, making and storing these objects.
namespace gdi {

BitmapObject* FindBitmap(HBITMAP bitmap);
// A new bitmap object of this size and depth, all pixels 0; null on a bad size or depth.
// A palette of null means the depth's default.
std::unique_ptr<BitmapObject> NewBitmap(int width, int height, int bitsPerPixel,
                                        const std::vector<std::uint32_t>* palette = nullptr);
HBITMAP InsertBitmap(std::unique_ptr<BitmapObject> bitmap);

// What a drawing call draws into: `valid` is false for a handle that is no context;
// `bitmap` is null for the screen context, whose drawing is discarded.
struct Target {
    bool valid = false;
    BitmapObject* bitmap = nullptr;
};
Target DrawTarget(HDC hdc);

// Icons and cursors share one object type under two kinds.
IconObject* FindIconOrCursor(HICON icon);
HICON InsertIcon(std::unique_ptr<IconObject> icon, bool isIcon);

}  // namespace gdi
}  // namespace platform
