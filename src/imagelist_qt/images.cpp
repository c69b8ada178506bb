#include <corvane/imagelist_qt/images.h>

#include <corvane/platform/bitmap_memory.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include "imagelist_qt/set_icon_engine.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

using namespace platform;

namespace imagelist_qt {
namespace {

constexpr std::uint32_t kRgb = 0x00FFFFFFu;

// A 32-bit memory context over a bitmap filled with one colour; frees both at the end.
class Surface {
public:
    Surface(int width, int height, std::uint32_t bgra)
        : pixels_(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), bgra) {
        bitmap_ = platform::CreateBitmapFromBgra(width, height, 32, pixels_.data());
        dc_ = bitmap_ ? CreateCompatibleDC(0) : 0;
        old_ = dc_ ? SelectObject(dc_, bitmap_) : 0;
    }
    ~Surface() {
        if (old_) SelectObject(dc_, old_);
        if (dc_) DeleteDC(dc_);
        if (bitmap_) DeleteObject(bitmap_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool valid() const { return old_ != 0; }
    HDC dc() const { return dc_; }
    const std::uint32_t* bgra() const {
        platform::BitmapMemory m;
        return platform::ViewBitmapMemory(bitmap_, m) ? m.bgra : nullptr;
    }

private:
    std::vector<std::uint32_t> pixels_;
    HBITMAP bitmap_ = 0;
    HDC dc_ = 0;
    HGDIOBJ old_ = 0;
};

// A QImage over a bitmap's memory, as the 32-bit words it is held in.
QImage ViewOf(HBITMAP bitmap) {
    platform::BitmapMemory m;
    if (!platform::ViewBitmapMemory(bitmap, m)) return {};
    return QImage(reinterpret_cast<const uchar*>(m.bgra), m.width, m.height, m.width * 4,
                  QImage::Format_RGB32);
}

// What a look draws over black and over white gives the look as a premultiplied image: a
// pixel the drawing leaves alone is black on one and white on the other (alpha 0), one it
// paints is the same on both (alpha 255).
QImage FromTwoBackgrounds(const std::uint32_t* onBlack, const std::uint32_t* onWhite, int width,
                          int height) {
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const std::uint32_t b = onBlack[i] & kRgb, w = onWhite[i] & kRgb;
            int show = 0;
            for (int shift = 0; shift < 24; shift += 8)
                show = std::max(show, int((w >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            const std::uint32_t alpha = std::uint32_t(255 - std::clamp(show, 0, 255));
            std::uint32_t px = alpha << 24;
            for (int shift = 0; shift < 24; shift += 8)
                px |= std::min((b >> shift) & 0xFF, alpha) << shift;
            row[x] = px;
        }
    }
    return out;
}

// The look's flags for DrawImage.
struct LookFlags {
    bool selected = false, cut = false, disabled = false;
};
LookFlags FlagsOf(Look look) {
    return {look == Look::Selected, look == Look::Cut, look == Look::Disabled};
}

// A look of cx x cy pixels, from what `draw` draws on black and on white.
QImage DrawnLook(int cx, int cy, Look look,
                 const std::function<void(HDC, const LookFlags&)>& draw) {
    Surface black(cx, cy, 0xFF000000u), white(cx, cy, 0xFFFFFFFFu);
    if (!black.valid() || !white.valid()) return {};
    for (const Surface* s : {&black, &white}) draw(s->dc(), FlagsOf(look));
    return FromTwoBackgrounds(black.bgra(), white.bgra(), cx, cy);
}

QImage DrawnLook(const cCRVNImageList& list, const host::Variant& vKey, Look look) {
    list.ItemIndex(vKey);  // names no image: error 9 before anything is made
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(list.hIml(), &cx, &cy)) return {};
    return DrawnLook(cx, cy, look, [&](HDC dc, const LookFlags& f) {
        list.DrawImage(vKey, dc, 0, 0, host::Variant(f.selected), host::Variant(f.cut),
                       host::Variant(f.disabled));
    });
}

QImage NormalLook(const cCRVNImageList& list, const host::Variant& vKey) {
    // The normal look is the image itself: its icon carries the exact alpha.
    const HICON icon = list.ItemCopyOfIcon(vKey);
    QImage image = IconToImage(icon);
    DestroyIcon(icon);
    return image;
}

bool AnyAlpha(const QImage& view) {
    for (int y = 0; y < view.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(view.constScanLine(y));
        for (int x = 0; x < view.width(); ++x)
            if (row[x] >> 24) return true;
    }
    return false;
}

// A monochrome icon: the top half is the AND mask, the bottom half the XOR colour.
QImage FromMonochrome(const QImage& mask) {
    const int h = mask.height() / 2;
    QImage out(mask.width(), h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    for (int y = 0; y < h; ++y) {
        const auto* andRow = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(y));
        const auto* xorRow = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(y + h));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = (andRow[x] & kRgb) ? 0u : (0xFF000000u | (xorRow[x] & kRgb));
    }
    return out;
}

// Colour and mask of an icon: its own alpha when a 32-bit colour has any, else the mask.
QImage FromColourAndMask(const QImage& colour, const QImage& mask, int bitsPerPixel) {
    if (bitsPerPixel == 32 && AnyAlpha(colour)) {
        QImage straight = colour.copy();
        straight.reinterpretAsFormat(QImage::Format_ARGB32);
        return straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (mask.width() != colour.width() || mask.height() < colour.height()) return {};
    QImage out = colour.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        const auto* maskRow = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (maskRow[x] & kRgb) row[x] = 0;  // a set mask bit shows what lies below
    }
    return out;
}

// A colour that no pixel of the image has, as 0x00RRGGBB; false when it uses them all.
bool UnusedColour(const QImage& argb, std::uint32_t* colour) {
    std::unordered_set<std::uint32_t> used;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) used.insert(row[x] & kRgb);
    }
    // Magenta first, the colour a mask usually is; then the first free one.
    if (!used.count(0xFF00FFu)) return *colour = 0xFF00FFu, true;
    for (std::uint32_t c = 0; c <= kRgb; ++c)
        if (!used.count(c)) return *colour = c, true;
    return false;
}

COLORREF ColorRefOf(std::uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// The bitmap a list is given for an image: its partial alpha in a 32-bit list, else a
// one-bit mask through a colour no opaque pixel has. Freed on every path, also when the
// list raises (a vKeyAfter naming nothing, a null key, too many images).
struct ListBitmap {
    HBITMAP bitmap = 0;  // 0 for a null image or one using every 24-bit colour
    std::uint32_t mask = 0;

    ListBitmap(const cCRVNImageList& list, const QImage& image) {
        if (image.isNull()) return;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        if (!UnusedColour(argb, &mask)) return;
        // The list's own depth: one made with the screen's keeps alpha on a 32-bit screen too.
        const bool keepAlpha = platform::ImageListDepth(list.hIml()) == 32 && argb.hasAlphaChannel();
        std::vector<std::uint32_t> bgra(std::size_t(argb.width()) * std::size_t(argb.height()));
        for (int y = 0; y < argb.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb p = row[x];
                bgra[std::size_t(y) * std::size_t(argb.width()) + std::size_t(x)] =
                    keepAlpha ? p : (qAlpha(p) < 128 ? mask : (p & kRgb));
            }
        }
        bitmap = platform::CreateBitmapFromBgra(argb.width(), argb.height(), keepAlpha ? 32 : 24,
                                                bgra.data());
    }
    ~ListBitmap() {
        if (bitmap) DeleteObject(bitmap);
    }
    ListBitmap(const ListBitmap&) = delete;
    ListBitmap& operator=(const ListBitmap&) = delete;
};

}  // namespace

QImage ToImage(const cCRVNImageList& list, const host::Variant& vKey, Look look) {
    if (look != Look::Normal) return DrawnLook(list, vKey, look);
    return NormalLook(list, vKey);
}

QPixmap ToPixmap(const cCRVNImageList& list, const host::Variant& vKey, Look look) {
    return QPixmap::fromImage(ToImage(list, vKey, look));
}

QIcon ToIcon(const cCRVNImageList& list, const host::Variant& vKey) {
    QIcon icon;
    const SetIconEngine::Looks looks{ToPixmap(list, vKey, Look::Normal),
                                     ToPixmap(list, vKey, Look::Disabled),
                                     ToPixmap(list, vKey, Look::Selected)};
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        icon.addPixmap(looks.Of(mode), mode);
    return icon;
}

QIcon ToIcon(const cCRVNImageSet& set, const host::Variant& vKey) {
    const host::Variant position(set.ItemIndex(vKey) + 1);  // 9 before anything is made
    std::vector<SetIconEngine::Looks> looks;
    for (std::int32_t size : set.Sizes()) {
        const auto look = [&](Look l) {
            return QPixmap::fromImage(DrawnLook(size, size, l, [&](HDC dc, const LookFlags& f) {
                set.DrawImage(position, dc, 0, 0, size, 1.0, host::Variant(f.selected),
                              host::Variant(f.cut), host::Variant(f.disabled));
            }));
        };
        looks.push_back({QPixmap::fromImage(NormalLook(*set.List(size), position)),
                         look(Look::Disabled), look(Look::Selected)});
    }
    return QIcon(new SetIconEngine(set.Sizes(), std::move(looks)));
}

QImage IconToImage(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    platform::BitmapMemory colour;
    const QImage mask = ViewOf(info.hbmMask);
    QImage image;
    if (!info.hbmColor)
        image = FromMonochrome(mask);
    else if (platform::ViewBitmapMemory(info.hbmColor, colour))
        image = FromColourAndMask(ViewOf(info.hbmColor), mask, colour.bitsPerPixel);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return image;
}

QImage ToImage(const platform::PictureRef& picture) {
    if (!picture) return {};
    if (picture.Type() == PICTYPE_ICON) return IconToImage(picture.Handle());
    if (picture.Type() != PICTYPE_BITMAP) return {};
    return ViewOf(picture.Handle()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ViewDeviceContext(HDC hdc) { return ViewOf(platform::SelectedBitmap(hdc)); }

QImage DeviceContextToImage(HDC hdc) {
    return ViewDeviceContext(hdc).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool AddImage(cCRVNImageList& list, const QImage& image, const host::Variant& vKey,
              const host::Variant& vKeyAfter) {
    if (!list.hIml()) return false;
    const ListBitmap made(list, image);
    return made.bitmap &&
           list.AddFromHandle(made.bitmap, IMAGE_BITMAP, vKey, ColorRefOf(made.mask), vKeyAfter);
}

bool ReplaceImage(cCRVNImageList& list, const host::Variant& vKey, const QImage& image) {
    if (!list.hIml()) return false;
    list.ItemIndex(vKey);  // names no image: error 9, whatever the image
    const ListBitmap made(list, image);
    return made.bitmap && list.ReplaceImage(vKey, made.bitmap, IMAGE_BITMAP, ColorRefOf(made.mask));
}

}  // namespace imagelist_qt
