// The objects behind bitmap, brush, device-context and icon handles, for the files of
// platform/ that make or read them.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/gdi/handles.h"
#include <corvane/platform/pixel_words.h>
#include <corvane/platform/wintypes.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// A bitmap's pixels are bgra8888 words, already the nearest colour its depth holds. A DIB
// section of 8 bits or fewer loaded from a file keeps the file's palette indices instead
// (a byte a pixel, a quarter of the words) until something draws into it: reads go
// through Row and At, which give the words the indices stand for, so that no call can
// tell the two forms apart; drawing first turns the indices into words (Expand).
struct BitmapObject : Object {
    static constexpr ObjectKind kKind = ObjectKind::Bitmap;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB, for 1, 4 and 8 bits
    PixelWords pixels;                   // bgra8888, rows top-down; empty while indexed
    std::unique_ptr<std::uint8_t[]> indices;  // width * height palette indices, rows top-down
    // While indexed: the word of every index, its palette colour (alpha 0), and 0 for an
    // index past the palette (none: the decoder refuses them), so that no byte reads outside.
    std::unique_ptr<std::uint32_t[]> wordOf;
    // The one memory context holding it (stock: 0), or kBeingDeleted. Selecting and
    // deleting take it by compare-and-swap, so that of two threads one wins and the other
    // is refused, with no lock.
    std::atomic<HDC> selectedInto{0};
    bool stock = false;                  // the shared 1 x 1 default of memory contexts

    std::size_t HeldBytes() const override {
        return pixels.size() * sizeof(std::uint32_t) + (indices ? std::size_t(width) * std::size_t(height) : 0);
    }
    std::uint32_t Quantise(std::uint32_t bgra) const;
    // Only on words: drawing calls reach a bitmap through DrawTarget, which expands it.
    void Store(std::size_t index, std::uint32_t bgra) { pixels[index] = Quantise(bgra); }

    bool Indexed() const { return indices != nullptr; }
    // Row y as words: the stored row, or the indices' colours written into `scratch`,
    // which holds `width` words (and may be null for a bitmap that is not indexed).
    const std::uint32_t* Row(int y, std::uint32_t* scratch) const;
    std::uint32_t At(int x, int y) const;
    // Makes words the storage; false (and nothing changed) when memory runs out.
    bool Expand();
};

struct BrushObject : Object {
    static constexpr ObjectKind kKind = ObjectKind::Brush;
    COLORREF colour = 0;
    bool stock = false;  // the white default brush of every context
};

enum class DcType { Screen, Memory, Surface };

// A value of BitmapObject::selectedInto that no handle has (its kind bits are no kind).
constexpr HDC kBeingDeleted = ~HDC(0);

// What a context holds is atomic, so that drawing reads it with a plain load on one thread
// while another selects; one context selected into on two threads at once is the callers'
// to order, as any object used by two threads.
struct DcObject : Object {
    static constexpr ObjectKind kKind = ObjectKind::DeviceContext;
    DcType type = DcType::Memory;
    std::atomic<HBITMAP> bitmap{0};  // memory and surface contexts only
    std::atomic<HBRUSH> brush{0};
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

    std::size_t HeldBytes() const override { return colour.size() * sizeof(std::uint32_t) + andMask.size(); }
};

// Finding, making and storing these objects.
namespace gdi {

BitmapObject* FindBitmap(HBITMAP bitmap);
// A new bitmap object of this size and depth, all pixels 0; null on a bad size or depth.
// A palette of null means the depth's default.
std::unique_ptr<BitmapObject> NewBitmap(int width, int height, int bitsPerPixel,
                                        const std::vector<std::uint32_t>* palette = nullptr);
HBITMAP InsertBitmap(std::unique_ptr<BitmapObject> bitmap);

// What a drawing call draws into: `valid` is false for a handle that is no context (or
// whose indexed bitmap cannot get the memory of its words); `bitmap` is null for the
// screen context, whose drawing is discarded. The bitmap has words, never indices.
struct Target {
    bool valid = false;
    BitmapObject* bitmap = nullptr;
};
Target DrawTarget(HDC hdc);
// The bitmap a context holds, to read from as it is (indexed or not); null for the
// screen context and for a handle that is no context.
const BitmapObject* SourceBitmap(HDC hdc);

// Icons and cursors share one object type under two kinds.
IconObject* FindIconOrCursor(HICON icon);
HICON InsertIcon(std::unique_ptr<IconObject> icon, bool isIcon);

}  // namespace gdi

}  // namespace platform
