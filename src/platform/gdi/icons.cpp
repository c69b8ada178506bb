// Icons and cursors, as icons.h promises them. An icon keeps copies of its pictures, so
// the caller's bitmaps stay the caller's.
#include <corvane/platform/icons.h>

#include "platform/gdi/call_counter.h"
#include "platform/gdi/objects.h"
#include "platform/pixels/palette_index.h"
#include "platform/pixels/pixel_geometry.h"
#include <corvane/platform/last_error.h>
#include "platform/pixels/pixel.h"
#include <corvane/platform/screen.h>

#include <algorithm>
#include <new>
#include <vector>

namespace platform {

namespace {

IconObject* FindIcon(HICON icon) {
    return static_cast<IconObject*>(handles::Find(icon, ObjectKind::Icon));
}

bool IsWhite(std::uint32_t bgra) { return (bgra & pixel::kRgbMask) == pixel::kRgbMask; }

// Copies the pictures of an ICONINFO into a new object; null when they do not fit.
std::unique_ptr<IconObject> IconFromInfo(const ICONINFO& info) {
    const BitmapObject* mask = gdi::FindBitmap(info.hbmMask);
    if (!mask) return nullptr;
    const BitmapObject* colour = info.hbmColor ? gdi::FindBitmap(info.hbmColor) : nullptr;
    if (info.hbmColor && !colour) return nullptr;
    auto icon = std::make_unique<IconObject>();
    icon->monochrome = !colour;
    icon->width = mask->width;
    icon->height = colour ? colour->height : mask->height / 2;
    if (colour) icon->width = colour->width;
    if (icon->height < 1 || mask->width < icon->width ||
        mask->height < icon->height * (colour ? 1 : 2))
        return nullptr;
    icon->bitsPerPixel = colour ? colour->bitsPerPixel : 1;
    icon->palette = colour ? colour->palette : mask->palette;
    std::size_t n = std::size_t(icon->width) * std::size_t(icon->height);
    icon->colour.resize(n);
    icon->andMask.resize(n);
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            std::size_t i = std::size_t(y) * std::size_t(icon->width) + std::size_t(x);
            icon->andMask[i] = IsWhite(mask->At(x, y)) ? 1 : 0;
            icon->colour[i] = colour ? colour->At(x, y) : mask->At(x, y + icon->height);
        }
    }
    icon->hasAlpha = pixel::AlphaLevelsOf(icon->colour.data(), n).Any();
    if (info.fIcon) {
        icon->xHotspot = DWORD(icon->width / 2);
        icon->yHotspot = DWORD(icon->height / 2);
    } else {
        icon->xHotspot = info.xHotspot;
        icon->yHotspot = info.yHotspot;
    }
    return icon;
}

using pixel::NearestWalk;

std::uint32_t Compose(const IconObject& icon, std::size_t i, std::uint32_t dst, UINT flags) {
    std::uint32_t c = icon.colour[i];
    if ((flags & DI_NORMAL) == DI_MASK) return icon.andMask[i] ? dst : 0;
    if ((flags & DI_NORMAL) == DI_IMAGE) return icon.hasAlpha ? pixel::over_bgra8888(c, dst) : c;
    if (icon.hasAlpha) return pixel::over_bgra8888(c, dst);
    return icon.andMask[i] ? dst ^ (c & pixel::kRgbMask) : c;
}

// Calls `visit(i, targetIndex)` for each pixel of a cx x cy drawing at x, y that lands
// inside the target, i being the icon pixel it shows.
template <class Visit>
void ForEachPixel(const BitmapObject& target, const IconObject& icon, int x, int y, int cx,
                  int cy, Visit visit) {
    // The source is the drawing itself, at the size asked.
    pixel::Span s{x, y, 0, 0, cx, cy};
    if (!pixel::ClipSpan(s, target.width, target.height, cx, cy)) return;
    NearestWalk rows(s.sy, icon.height, cy);
    for (std::int64_t j = 0; j < s.cy; ++j) {
        std::size_t source = rows.Next() * std::size_t(icon.width);
        std::size_t t = std::size_t(s.dy + j) * std::size_t(target.width) + std::size_t(s.dx);
        NearestWalk columns(s.sx, icon.width, cx);
        for (std::int64_t k = 0; k < s.cx; ++k) visit(source + columns.Next(), t++);
    }
}

void DrawIcon(BitmapObject& target, const IconObject& icon, int x, int y, int cx, int cy,
              UINT flags) {
    pixel::Quantiser quantise(target.bitsPerPixel, target.palette);
    ForEachPixel(target, icon, x, y, cx, cy, [&](std::size_t i, std::size_t t) {
        target.pixels[t] = quantise(Compose(icon, i, target.pixels[t], flags));
    });
}

// Whether icon pixel i is part of the shape: it does not come out white when the icon is
// drawn on white. Without alpha a masked pixel XORs white, so it is dark unless black, and
// an opaque pixel is its own colour.
bool OpaqueOrMaskedInShape(std::uint32_t colour, std::uint8_t masked) {
    return (colour & pixel::kRgbMask) != (masked ? 0u : pixel::kRgbMask);
}

bool InShape(const IconObject& icon, std::size_t i) {
    std::uint32_t c = icon.colour[i];
    if (icon.hasAlpha) return !IsWhite(pixel::over_bgra8888(c, pixel::kRgbMask));
    return OpaqueOrMaskedInShape(c, icon.andMask[i]);
}

// A shape flag is all ones inside the shape and 0 outside, so that choosing a colour by it
// is bitwise and rows of them go through vector registers without widening.
using ShapeFlag = std::uint32_t;

ShapeFlag FlagOf(bool inShape) { return 0u - ShapeFlag(inShape); }

// One pixel of the disabled look: the shadow where the shape is, else the light where the
// shape one pixel up and left is, else the pixel as it was.
std::uint32_t EmbossPixel(std::uint32_t was, ShapeFlag shapeHere, ShapeFlag shapeUpLeft,
                          std::uint32_t light, std::uint32_t shadow) {
    std::uint32_t lit = (shapeUpLeft & light) | (~shapeUpLeft & was);
    return (shapeHere & shadow) | (~shapeHere & lit);
}

// The colours come in by value: a store through `out` could otherwise change them, and
// each pixel would have to read them again.
void EmbossRow(std::uint32_t* out, std::size_t n, const ShapeFlag* shapeHere,
               const ShapeFlag* shapeUpLeft, std::uint32_t light, std::uint32_t shadow) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = EmbossPixel(out[k], shapeHere[k], shapeUpLeft[k], light, shadow);
}

// The disabled look over a clipped rectangle of the target: rows are visited once, each
// needing the shape of its own drawing row (for the shadow) and of the row above (for the
// light), so two row buffers of shape flags roll down the picture.
class Emboss {
public:
    Emboss(BitmapObject& target, const IconObject& icon, int x, int y, int cx, int cy)
        : target_(target), icon_(icon), x_(x), y_(y), cx_(cx), cy_(cy) {
        light_ = target.Quantise(screen::SystemBgra(COLOR_3DHIGHLIGHT));
        shadow_ = target.Quantise(screen::SystemBgra(COLOR_BTNSHADOW));
        // The light reaches one pixel further right and down than the shape.
        const std::int64_t w = std::int64_t(cx) + 1, h = std::int64_t(cy) + 1;
        pixel::Span s{x, y, 0, 0, w, h};
        empty_ = !pixel::ClipSpan(s, target.width, target.height, w, h);
        x0_ = s.dx;
        x1_ = s.dx + s.cx;
        y0_ = s.dy;
        y1_ = s.dy + s.cy;
    }

    bool Empty() const { return empty_; }
    // Flags per row: one for each target column from x0 - 1 to x1 - 1.
    std::size_t RowLength() const { return std::size_t(x1_ - x0_ + 1); }

    // `above` and `here` each hold RowLength() flags.
    void Draw(ShapeFlag* above, ShapeFlag* here) const {
        // Drawing rows come one after another, so their icon rows are walked, not divided.
        const std::int64_t firstRow = y0_ - 1 - y_;
        NearestWalk sourceRows(std::max<std::int64_t>(firstRow, 0), icon_.height, int(cy_));
        ShapeRow(firstRow, sourceRows, above);
        for (std::int64_t ty = y0_; ty < y1_; ++ty) {
            ShapeRow(ty - y_, sourceRows, here);
            std::uint32_t* out =
                target_.pixels.data() + std::size_t(ty) * std::size_t(target_.width) + std::size_t(x0_);
            EmbossRow(out, RowLength() - 1, here + 1, above, light_, shadow_);
            std::swap(above, here);
        }
    }

private:
    // The shape flags of drawing row j for target columns x0 - 1 .. x1 - 1; 0 outside it.
    // `sourceRows` gives the icon row of each drawing row inside the drawing in turn.
    void ShapeRow(std::int64_t j, NearestWalk& sourceRows, ShapeFlag* flags) const {
        const std::int64_t n = std::int64_t(RowLength());
        // Flag t shows drawing column first + t; those inside the drawing are t0 .. t1 - 1.
        const std::int64_t first = x0_ - 1 - x_;
        const std::int64_t t0 = std::clamp<std::int64_t>(-first, 0, n);
        const bool inside = j >= 0 && j < cy_;
        const std::int64_t t1 = inside ? std::clamp<std::int64_t>(cx_ - first, t0, n) : t0;
        std::fill(flags, flags + t0, ShapeFlag(0));
        std::fill(flags + t1, flags + n, ShapeFlag(0));
        if (!inside) return;
        std::size_t sourceRow = sourceRows.Next();
        if (t0 < t1) ShapeSpan(sourceRow, first + t0, t1 - t0, flags + t0);
    }

    // The shape flags of `count` pixels showing icon row `sourceRow`, from drawing column
    // `column` on.
    void ShapeSpan(std::size_t sourceRow, std::int64_t column, std::int64_t count,
                   ShapeFlag* flags) const {
        std::size_t source = sourceRow * std::size_t(icon_.width);
        if (cx_ == icon_.width && !icon_.hasAlpha) {
            // At its own width a drawing column is an icon column: no walk, no alpha.
            const std::uint32_t* colour = icon_.colour.data() + source + std::size_t(column);
            const std::uint8_t* masked = icon_.andMask.data() + source + std::size_t(column);
            for (std::int64_t t = 0; t < count; ++t)
                flags[t] = FlagOf(OpaqueOrMaskedInShape(colour[t], masked[t]));
            return;
        }
        NearestWalk columns(column, icon_.width, int(cx_));
        for (std::int64_t t = 0; t < count; ++t)
            flags[t] = FlagOf(InShape(icon_, source + columns.Next()));
    }

    BitmapObject& target_;
    const IconObject& icon_;
    std::int64_t x_, y_, cx_, cy_;
    std::int64_t x0_, x1_, y0_, y1_;  // target rectangle touched
    bool empty_ = false;
    std::uint32_t light_ = 0, shadow_ = 0;
};

// The disabled look: the icon's shape once in the light 3-D colour one pixel down and
// right, then in the shadow colour on top. Everything else is left as it was. False when
// the row buffers cannot be had.
bool DrawEmbossed(BitmapObject& target, const IconObject& icon, int x, int y, int cx, int cy) {
    Emboss emboss(target, icon, x, y, cx, cy);
    if (emboss.Empty()) return true;
    constexpr std::size_t kSmallRow = 256;  // icons up to this wide need no allocation
    std::size_t n = emboss.RowLength();
    if (n <= kSmallRow) {
        ShapeFlag rows[2 * kSmallRow];
        emboss.Draw(rows, rows + kSmallRow);
        return true;
    }
    try {
        std::vector<ShapeFlag> rows(2 * n);
        emboss.Draw(rows.data(), rows.data() + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

namespace gdi {

IconObject* FindIconOrCursor(HICON icon) {
    if (IconObject* found = FindIcon(icon)) return found;
    return static_cast<IconObject*>(handles::Find(icon, ObjectKind::Cursor));
}

HICON InsertIcon(std::unique_ptr<IconObject> icon, bool isIcon) {
    if (!icon) return 0;
    return handles::Insert(isIcon ? ObjectKind::Icon : ObjectKind::Cursor, std::move(icon));
}

}  // namespace gdi

bool IconSize(HICON icon, int* cx, int* cy) {
    IconObject* found = gdi::FindIconOrCursor(icon);
    if (!found) return false;
    if (cx) *cx = found->width;
    if (cy) *cy = found->height;
    return true;
}

using namespace platform;

HICON CreateIconIndirect(const ICONINFO* info) {
    PLATFORM_COUNT_CALL(CreateIconIndirect);
    const calls::OwnCalls ownCalls;  // what it calls on the way is its own doing
    if (!info) return 0;
    // Out of memory is a failed call, as the OS reports it; nothing is left made.
    try {
        return gdi::InsertIcon(IconFromInfo(*info), info->fIcon != 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    PLATFORM_COUNT_CALL(GetIconInfo);
    IconObject* found = gdi::FindIconOrCursor(icon);
    if (!found || !info) return 0;
    int maskHeight = found->height * (found->monochrome ? 2 : 1);
    auto mask = gdi::NewBitmap(found->width, maskHeight, 1);
    auto colour = found->monochrome ? nullptr
                                   : gdi::NewBitmap(found->width, found->height,
                                                    found->bitsPerPixel, &found->palette);
    if (!mask || (!found->monochrome && !colour)) return 0;
    std::size_t n = found->andMask.size();
    pixel::Quantiser quantise(mask->bitsPerPixel, mask->palette);
    for (std::size_t i = 0; i < n; ++i) {
        mask->pixels[i] = found->andMask[i] ? pixel::kRgbMask : 0;
        if (colour) colour->pixels[i] = found->colour[i];
        else mask->pixels[n + i] = quantise(found->colour[i]);
    }
    // Both bitmaps or none: a colour icon given back without its colour bitmap would read
    // as a black-and-white one.
    const HBITMAP maskHandle = gdi::InsertBitmap(std::move(mask));
    const HBITMAP colourHandle = colour ? gdi::InsertBitmap(std::move(colour)) : 0;
    if (!maskHandle || (!found->monochrome && !colourHandle)) {
        handles::Remove(maskHandle, ObjectKind::Bitmap);
        handles::Remove(colourHandle, ObjectKind::Bitmap);
        return 0;
    }
    info->fIcon = handles::KindOf(icon) == ObjectKind::Icon ? 1 : 0;
    info->xHotspot = found->xHotspot;
    info->yHotspot = found->yHotspot;
    info->hbmMask = maskHandle;
    info->hbmColor = colourHandle;
    return 1;
}

BOOL DestroyIcon(HICON icon) {
    PLATFORM_COUNT_CALL(DestroyIcon);
    return handles::Remove(icon, ObjectKind::Icon) ? 1 : 0;
}

BOOL DestroyCursor(HCURSOR cursor) {
    PLATFORM_COUNT_CALL(DestroyCursor);
    return handles::Remove(cursor, ObjectKind::Cursor) ? 1 : 0;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
    PLATFORM_COUNT_CALL(DrawIconEx);
    gdi::Target target = gdi::DrawTarget(hdc);
    IconObject* found = gdi::FindIconOrCursor(icon);
    if (!target.valid || !found || (flags & DI_NORMAL) == 0 || cx < 0 || cy < 0) return 0;
    if (target.bitmap)
        DrawIcon(*target.bitmap, *found, x, y, cx ? cx : found->width, cy ? cy : found->height,
                 flags);
    return 1;
}

// Only icons and cursors (DST_ICON) in the normal or the disabled state; every other kind
// of data or state is refused with FALSE. cx or cy 0 means the icon's own size.
BOOL DrawStateA(HDC hdc, HBRUSH, const void*, LPARAM data, WPARAM, int x, int y, int cx, int cy,
                UINT flags) {
    PLATFORM_COUNT_CALL(DrawStateA);
    gdi::Target target = gdi::DrawTarget(hdc);
    IconObject* found = gdi::FindIconOrCursor(HICON(data));
    UINT state = flags & ~0x000Fu;
    if (!target.valid || !found || (flags & 0x000F) != DST_ICON || cx < 0 || cy < 0 ||
        (state != DSS_NORMAL && state != DSS_DISABLED))
        return 0;
    if (!target.bitmap) return 1;
    cx = cx ? cx : found->width;
    cy = cy ? cy : found->height;
    if (state == DSS_DISABLED) return DrawEmbossed(*target.bitmap, *found, x, y, cx, cy) ? 1 : 0;
    DrawIcon(*target.bitmap, *found, x, y, cx, cy, DI_NORMAL);
    return 1;
}

}  // namespace platform
