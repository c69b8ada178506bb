/*
 * Builds the inputs the bridge tests compare against: image lists filled from a generated pixel
 * strip, and memory device contexts whose pixels can be read back as a QImage. A list gets its
 * size and depth before Create, and images are added only after that.
 */
#include "tests/imagelist_qt/bridge_fixtures.h"

#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/gdi.h>

#include <QPainter>

using namespace platform;

namespace bridge_test {

void MakeEmptyList(cCRVNImageList& list, int cx, int cy, int depth) {
    list.IconSizeX(cx);
    list.IconSizeY(cy);
    list.ColourDepth(depth);
    list.Create();
}

void MakeList(cCRVNImageList& list, int depth, int images) {
    MakeEmptyList(list, kCell, kCell, depth);
    const int width = kCell * images;
    std::vector<std::uint32_t> bgra(std::size_t(width) * kCell);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < width; ++x) {
            // x % kCell restarts the frame in each cell: with two images, columns 0, 5, 6 and 11
            // are cyan.
            const bool frame = y == 0 || y == kCell - 1 || x % kCell == 0 || x % kCell == kCell - 1;
            // The multiplier is odd, so different pixel indexes give different colours modulo
            // 2^24; index 13 gives 0x33178B.
            bgra[std::size_t(y) * width + x] =
                frame ? kCyan : (0x102030u + 0x2A1307u * std::uint32_t(y * width + x)) & 0xFFFFFFu;
        }
    const HBITMAP strip = platform::CreateBitmapFromBgra(width, kCell, 24, bgra.data());
    // The mask is a COLORREF, 0x00BBGGRR, so its bytes run opposite to kCyan's.
    list.AddFromHandle(strip, IMAGE_BITMAP, host::Variant::Missing(), 0xFFFF00);  // cyan
    DeleteObject(strip);
}

Surface::Surface(int width, int height, std::uint32_t rgb) {
    const std::vector<std::uint32_t> fill(std::size_t(width) * height, rgb);
    bitmap_ = platform::CreateBitmapFromBgra(width, height, 32, fill.data());
    dc_ = CreateCompatibleDC(0);
    old_ = SelectObject(dc_, bitmap_);
}

Surface::~Surface() {
    // GDI needs the bitmap deselected before it can be deleted, so the old object goes back first.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
}

QImage Surface::Pixels() const { return imagelist_qt::DeviceContextToImage(dc_); }

QImage Over(const QImage& image, std::uint32_t rgb) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor::fromRgb(0xFF000000u | rgb));
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

}  // namespace bridge_test
