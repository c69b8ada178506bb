#include "tester/qt_images.h"

#include <corvane/platform/app.h>
#include <corvane/platform/icons.h>
#include "platform/files/load_image.h"
#include "resources/tester_resources.h"

#include <cstring>

using namespace platform;

namespace tester {

QImage ImageFromPixels(const platform::BitmapPixels& pixels) {
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.bgra.size() != std::size_t(pixels.width) * std::size_t(pixels.height))
        return {};
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    // bgra8888 words (0xAARRGGBB) are the layout of RGB32, whose alpha byte must be 0xFF:
    // Qt copies such rows unchanged into a window's buffer, and a compositor that reads alpha
    // (Wayland's) would show the window as see-through where the byte is 0.
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint32_t* from = pixels.bgra.data() + std::size_t(y) * pixels.width;
        auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < pixels.width; ++x) to[x] = from[x] | 0xFF000000u;
    }
    return image;
}

namespace {

// A 32-bit colour bitmap with any alpha carries its own transparency; others use the mask.
bool HasOwnAlpha(const platform::BitmapPixels& colour) {
    if (colour.bitsPerPixel != 32) return false;
    for (std::uint32_t p : colour.bgra)
        if ((p >> 24) != 0) return true;
    return false;
}

}  // namespace

QImage ImageFromIcon(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    platform::BitmapPixels colour, mask;
    const bool read = platform::ReadBitmap(info.hbmColor, colour) &&
                      platform::ReadBitmap(info.hbmMask, mask);
    // GetIconInfo hands the caller its own copies of both bitmaps, so they are deleted before the
    // early return below can leave.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // A taller mask is accepted because only its first colour.height rows are read; a shorter one
    // would send the loop past its pixels.
    if (!read || mask.width != colour.width || mask.height < colour.height) return {};
    QImage image = ImageFromPixels(colour);
    // Reinterpreting keeps the bits, so the alpha bytes that RGB32 ignored take effect;
    // convertToFormat would make every pixel opaque.
    if (HasOwnAlpha(colour)) return image.reinterpretAsFormat(QImage::Format_ARGB32) ? image : QImage();
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint32_t* maskRow = mask.bgra.data() + std::size_t(y) * mask.width;
        for (int x = 0; x < image.width(); ++x)
            if ((maskRow[x] & 0xFFFFFFu) != 0) row[x] = 0;  // a set mask bit is transparent
    }
    return image;
}

QIcon WindowIconFromResources() {
    const HICON icon = LoadImageA(host::AppInstance(), MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, 0);
    if (!icon) return {};
    const QImage image = ImageFromIcon(icon);
    DestroyIcon(icon);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QPixmap LogoFromResources() {
    const std::span<const std::uint8_t> gif = crvn::TesterLogoGif();
    QPixmap logo;
    logo.loadFromData(gif.data(), uint(gif.size()), "GIF");
    return logo;
}

}  // namespace tester
