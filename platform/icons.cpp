// Icons and cursors.
//
// An icon keeps a copy of its pictures: the colour (XOR) image and the AND mask, where a
// white mask pixel lets the screen show through. Without a colour bitmap the mask is twice
// as high: its top half is the AND mask and its bottom half the black-and-white image. A
// 32-bit colour image with any non-zero alpha is drawn alpha-blended and its mask ignored.
// Drawing scales with nearest neighbour; DrawIconEx ignores its step and flicker brush.
#include "platform/icons.h"

#include "platform/objects.h"
#include "platform/pixel.h"
#include "platform/screen.h"

#include <algorithm>

namespace platform {
namespace {

IconObject* FindIcon(HICON icon) {
    return static_cast<IconObject*>(handles::Find(icon, ObjectKind::Icon));
}

std::uint32_t At(const BitmapObject& b, int x, int y) {
    return b.pixels[std::size_t(y) * std::size_t(b.width) + std::size_t(x)];
}

bool IsWhite(std::uint32_t bgra) { return (bgra & pixel::kRgbMask) == pixel::kRgbMask; }

// Copies the pictures of an ICONINFO into a new object; null when they do not fit.
std::unique_ptr<IconObject> IconFromInfo(const ICONINFO& info) {
    const BitmapObject* mask = gdi::FindBitmap(info.hbmMask);
    if (!mask) return nullptr;
    const BitmapObject* color = info.hbmColor ? gdi::FindBitmap(info.hbmColor) : nullptr;
    if (info.hbmColor && !color) return nullptr;
    auto icon = std::make_unique<IconObject>();
    icon->monochrome = !color;
    icon->width = mask->width;
    icon->height = color ? color->height : mask->height / 2;
    if (color) icon->width = color->width;
    if (icon->height < 1 || mask->width < icon->width ||
        mask->height < icon->height * (color ? 1 : 2))
        return nullptr;
    icon->bitsPerPixel = color ? color->bitsPerPixel : 1;
    icon->palette = color ? color->palette : mask->palette;
    std::size_t n = std::size_t(icon->width) * std::size_t(icon->height);
    icon->color.resize(n);
    icon->andMask.resize(n);
    for (int y = 0; y < icon->height; ++y) {
        for (int x = 0; x < icon->width; ++x) {
            std::size_t i = std::size_t(y) * std::size_t(icon->width) + std::size_t(x);
            icon->andMask[i] = IsWhite(At(*mask, x, y)) ? 1 : 0;
            icon->color[i] = color ? At(*color, x, y) : At(*mask, x, y + icon->height);
            if (icon->color[i] >> 24) icon->hasAlpha = true;
        }
    }
    if (info.fIcon) {
        icon->xHotspot = DWORD(icon->width / 2);
        icon->yHotspot = DWORD(icon->height / 2);
    } else {
        icon->xHotspot = info.xHotspot;
        icon->yHotspot = info.yHotspot;
    }
    return icon;
}

// The icon's pixel at (x, y) of a cx x cy drawing, picked by nearest neighbour.
std::size_t Sample(const IconObject& icon, int x, int y, int cx, int cy) {
    std::size_t sx = std::size_t(std::int64_t(x) * icon.width / cx);
    std::size_t sy = std::size_t(std::int64_t(y) * icon.height / cy);
    return sy * std::size_t(icon.width) + sx;
}

std::uint32_t Compose(const IconObject& icon, std::size_t i, std::uint32_t dst, UINT flags) {
    std::uint32_t c = icon.color[i];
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
    int y0 = std::max(0, -y), y1 = int(std::min<std::int64_t>(cy, std::int64_t(target.height) - y));
    int x0 = std::max(0, -x), x1 = int(std::min<std::int64_t>(cx, std::int64_t(target.width) - x));
    for (int j = y0; j < y1; ++j)
        for (int k = x0; k < x1; ++k)
            visit(Sample(icon, k, j, cx, cy),
                  std::size_t(y + j) * std::size_t(target.width) + std::size_t(x + k));
}

void DrawIcon(BitmapObject& target, const IconObject& icon, int x, int y, int cx, int cy,
              UINT flags) {
    ForEachPixel(target, icon, x, y, cx, cy, [&](std::size_t i, std::size_t t) {
        target.Store(t, Compose(icon, i, target.pixels[t], flags));
    });
}

// The disabled look: the icon's shape - each pixel that does not come out white when the
// icon is drawn on white - once in the light 3-D colour one pixel down and right, then in
// the shadow colour on top. Everything else is left as it was.
void DrawEmbossed(BitmapObject& target, const IconObject& icon, int x, int y, int cx, int cy) {
    auto inShape = [&](std::size_t i) {
        return !IsWhite(Compose(icon, i, pixel::kRgbMask, DI_NORMAL));
    };
    std::uint32_t light = target.Quantise(pixel::bgra8888_from_colorref(screen::SystemColor(COLOR_3DHIGHLIGHT)));
    std::uint32_t shadow = target.Quantise(pixel::bgra8888_from_colorref(screen::SystemColor(COLOR_BTNSHADOW)));
    ForEachPixel(target, icon, x + 1, y + 1, cx, cy, [&](std::size_t i, std::size_t t) {
        if (inShape(i)) target.pixels[t] = light;
    });
    ForEachPixel(target, icon, x, y, cx, cy, [&](std::size_t i, std::size_t t) {
        if (inShape(i)) target.pixels[t] = shadow;
    });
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

}  // namespace platform

using namespace platform;

HICON CreateIconIndirect(const ICONINFO* info) {
    PLATFORM_COUNT_CALL("CreateIconIndirect");
    if (!info) return 0;
    return gdi::InsertIcon(IconFromInfo(*info), info->fIcon != 0);
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    PLATFORM_COUNT_CALL("GetIconInfo");
    IconObject* found = gdi::FindIconOrCursor(icon);
    if (!found || !info) return 0;
    int maskHeight = found->height * (found->monochrome ? 2 : 1);
    auto mask = gdi::NewBitmap(found->width, maskHeight, 1);
    auto color = found->monochrome ? nullptr
                                   : gdi::NewBitmap(found->width, found->height,
                                                    found->bitsPerPixel, &found->palette);
    if (!mask || (!found->monochrome && !color)) return 0;
    std::size_t n = found->andMask.size();
    for (std::size_t i = 0; i < n; ++i) {
        mask->pixels[i] = found->andMask[i] ? pixel::kRgbMask : 0;
        if (color) color->pixels[i] = found->color[i];
        else mask->pixels[n + i] = mask->Quantise(found->color[i]);
    }
    info->fIcon = handles::KindOf(icon) == ObjectKind::Icon ? 1 : 0;
    info->xHotspot = found->xHotspot;
    info->yHotspot = found->yHotspot;
    info->hbmMask = gdi::InsertBitmap(std::move(mask));
    info->hbmColor = color ? gdi::InsertBitmap(std::move(color)) : 0;
    return 1;
}

BOOL DestroyIcon(HICON icon) {
    PLATFORM_COUNT_CALL("DestroyIcon");
    return handles::Remove(icon, ObjectKind::Icon) ? 1 : 0;
}

BOOL DestroyCursor(HCURSOR cursor) {
    PLATFORM_COUNT_CALL("DestroyCursor");
    return handles::Remove(cursor, ObjectKind::Cursor) ? 1 : 0;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
    PLATFORM_COUNT_CALL("DrawIconEx");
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
    PLATFORM_COUNT_CALL("DrawStateA");
    gdi::Target target = gdi::DrawTarget(hdc);
    IconObject* found = gdi::FindIconOrCursor(HICON(data));
    UINT state = flags & ~0x000Fu;
    if (!target.valid || !found || (flags & 0x000F) != DST_ICON || cx < 0 || cy < 0 ||
        (state != DSS_NORMAL && state != DSS_DISABLED))
        return 0;
    if (!target.bitmap) return 1;
    cx = cx ? cx : found->width;
    cy = cy ? cy : found->height;
    if (state == DSS_DISABLED)
        DrawEmbossed(*target.bitmap, *found, x, y, cx, cy);
    else
        DrawIcon(*target.bitmap, *found, x, y, cx, cy, DI_NORMAL);
    return 1;
}
