// LoadImageA, as load_image.h promises it: a file or resource is decoded once, then made
// into a bitmap, an icon or a cursor; ChooseIconEntry picks the entry of an icon file.
// FIXME: LR_LOADTRANSPARENT is ignored: nothing in this program asks for it, and its
// meaning (the first pixel's table entry becomes the window colour) needs tests of its own.
#include "platform/load_image.h"

#include "platform/app.h"
#include "platform/bmp.h"
#include "platform/gdi.h"
#include "platform/ico.h"
#include "platform/native_path.h"
#include "platform/internal/objects.h"
#include "platform/pixel.h"
#include "platform/icons.h"
#include "platform/screen.h"
#include "platform/system_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int kDefaultIconSide = 32;  // the system's icon and cursor metric
// No picture file of use here comes near this; a larger one is refused before reading.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(256) << 20;
constexpr std::size_t kKeptFileBuffer = std::size_t(1) << 20;

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer; only regular files
    // are read, and for them the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= kMaxFileBytes;
    if (ok) {
        out.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n > 0) done += std::size_t(n);
            else ok = n < 0 && errno == EINTR;
        }
    }
    ::close(fd);
    return ok;
}

// The three greys of a colour table become the current 3-D colours.
void Map3DColours(DecodedImage& img) {
    if (img.bitsPerPixel > 8) return;
    const std::uint32_t from[3] = {0x808080, 0xC0C0C0, 0xDFDFDF};
    const std::uint32_t to[3] = {screen::SystemBgra(COLOR_3DSHADOW),
                                 screen::SystemBgra(COLOR_3DFACE),
                                 screen::SystemBgra(COLOR_3DLIGHT)};
    auto map = [&](std::uint32_t& px) {
        for (int i = 0; i < 3; ++i)
            if ((px & 0xFFFFFF) == from[i]) {
                px = (px & 0xFF000000u) | to[i];
                return;
            }
    };
    // Mapping each pixel by colour is mapping the table: every pixel is a table colour.
    for (std::uint32_t& entry : img.palette) map(entry);
    for (std::uint32_t& px : img.bgra) map(px);
}

void ScaleTo(DecodedImage& img, int cx, int cy) {
    if ((cx == img.width && cy == img.height) || cx <= 0 || cy <= 0) return;
    std::vector<std::uint32_t> bgra(std::size_t(cx) * cy);
    std::vector<std::uint8_t> mask(img.mask.empty() ? 0 : bgra.size());
    for (int y = 0; y < cy; ++y) {
        const std::size_t sy = std::size_t(std::int64_t(y) * img.height / cy);
        for (int x = 0; x < cx; ++x) {
            const std::size_t s = sy * img.width + std::size_t(std::int64_t(x) * img.width / cx);
            bgra[std::size_t(y) * cx + x] = img.bgra[s];
            if (!mask.empty()) mask[std::size_t(y) * cx + x] = img.mask[s];
        }
    }
    img.bgra = std::move(bgra);
    img.mask = std::move(mask);
    img.width = cx;
    img.height = cy;
}

void ClearAlpha(DecodedImage& img) {
    for (std::uint32_t& px : img.bgra) px &= 0xFFFFFF;
}

// 16-bit bitmaps hold 5-5-5; a 5-6-5 (or other bit-field) picture would lose colours in
// one, so it is kept at 24 bits instead.
bool FitsRgb555(const DecodedImage& img) {
    for (std::uint32_t px : img.bgra)
        if (pixel::bgra8888_from_rgb555(pixel::rgb555_from_bgra8888(px)) != (px & 0xFFFFFF))
            return false;
    return true;
}

HBITMAP MakeBitmap(DecodedImage& img, int cx, int cy, UINT flags) {
    if (!ImageSizeAllowed(cx ? cx : 1, cy ? cy : 1)) return 0;
    if (flags & LR_LOADMAP3DCOLORS) Map3DColours(img);
    ScaleTo(img, cx ? cx : img.width, cy ? cy : img.height);
    int depth = screen::BitsPerPixel();
    const std::uint32_t* palette = nullptr;
    int paletteSize = 0;
    if (flags & LR_MONOCHROME) {
        depth = 1;
    } else if (flags & LR_CREATEDIBSECTION) {
        depth = img.bitsPerPixel == 2 ? 4 : img.bitsPerPixel;
        if (depth == 16 && !FitsRgb555(img)) depth = 24;
        if (depth <= 8) {
            palette = img.palette.data();
            paletteSize = int(img.palette.size());
        }
    }
    const bool keepAlpha = img.hasAlpha && depth == 32 && (flags & LR_CREATEDIBSECTION);
    if (img.hasAlpha && !keepAlpha) ClearAlpha(img);
    if (depth < 24)
        return CreateBitmapFromBgra(img.width, img.height, depth, img.bgra.data(), palette, paletteSize);
    // At 24 and 32 bits a bitmap stores bgra8888 as it is (alpha 0 at 24): hand the
    // decoded pixels over instead of copying them.
    auto bitmap = gdi::NewBitmap(img.width, img.height, depth);
    if (!bitmap) return 0;
    bitmap->pixels = std::move(img.bgra);
    return gdi::InsertBitmap(std::move(bitmap));
}

}  // namespace

HICON MakeIconFromImage(DecodedImage& img, bool cursor, int hotX, int hotY, int cx, int cy,
                        UINT flags) {
    if (flags & LR_DEFAULTSIZE) {
        if (cx == 0) cx = kDefaultIconSide;
        if (cy == 0) cy = kDefaultIconSide;
    }
    if (!ImageSizeAllowed(cx ? cx : 1, cy ? cy : 1)) return 0;
    if (flags & LR_LOADMAP3DCOLORS) Map3DColours(img);
    const int fromW = img.width, fromH = img.height;
    ScaleTo(img, cx ? cx : img.width, cy ? cy : img.height);
    hotX = int(std::int64_t(hotX) * img.width / fromW);
    hotY = int(std::int64_t(hotY) * img.height / fromH);
    if (img.mask.empty()) img.mask.assign(img.bgra.size(), 0);
    if (!img.hasAlpha) ClearAlpha(img);  // alpha 0 everywhere: drawn through the mask
    std::vector<std::uint32_t> maskPixels(img.mask.size());
    for (std::size_t i = 0; i < maskPixels.size(); ++i) maskPixels[i] = img.mask[i] ? 0xFFFFFF : 0;
    ICONINFO info{};
    info.fIcon = cursor ? 0 : 1;
    info.xHotspot = DWORD(hotX);
    info.yHotspot = DWORD(hotY);
    info.hbmColor = CreateBitmapFromBgra(img.width, img.height, 32, img.bgra.data());
    info.hbmMask = CreateBitmapFromBgra(img.width, img.height, 1, maskPixels.data());
    const HICON icon = info.hbmColor && info.hbmMask ? CreateIconIndirect(&info) : 0;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return icon;
}

namespace {

HICON LoadIconFile(std::span<const std::uint8_t> bytes, bool cursor, int cx, int cy, UINT flags) {
    const Result<IconDirectory> dir = ParseIconDirectory(bytes);
    if (!dir) return 0;
    int wantX = cx, wantY = cy;
    if (flags & LR_DEFAULTSIZE) {
        if (!wantX) wantX = kDefaultIconSide;
        if (!wantY) wantY = kDefaultIconSide;
    }
    const IconEntry& entry = dir->entries[ChooseIconEntry(*dir, wantX, wantY)];
    Result<DecodedImage> img = DecodeIconEntry(entry);
    if (!img) return 0;
    const int hotX = dir->cursor ? entry.hotX : img->width / 2;
    const int hotY = dir->cursor ? entry.hotY : img->height / 2;
    return MakeIconFromImage(*img, cursor, hotX, hotY, wantX, wantY, flags & ~LR_DEFAULTSIZE);
}

HANDLE32 LoadBytes(std::span<const std::uint8_t> bytes, UINT type, int cx, int cy, UINT flags,
                   bool bitmapResource) {
    if (cx < 0 || cy < 0) return 0;
    switch (type) {
    case IMAGE_BITMAP: {
        // A bitmap stores pixels without alpha with alpha 0: decode them so.
        Result<DecodedImage> img = bitmapResource ? DecodeBitmapResource(bytes, 0) : DecodeBmp(bytes, 0);
        return img ? MakeBitmap(*img, cx, cy, flags) : 0;
    }
    case IMAGE_ICON:
    case IMAGE_CURSOR:
        return LoadIconFile(bytes, type == IMAGE_CURSOR, cx, cy, flags);
    default:
        return 0;
    }
}

HANDLE32 LoadResource(HINSTANCE instance, UINT id, UINT type, int cx, int cy, UINT flags) {
    std::span<const std::uint8_t> bytes;
    switch (type) {
    case IMAGE_BITMAP:
        bytes = FindResourceBytes(instance, RT_BITMAP, id);
        break;
    case IMAGE_ICON:
        bytes = FindResourceBytes(instance, RT_GROUP_ICON, id);
        if (bytes.empty()) bytes = FindResourceBytes(instance, RT_ICON, id);
        break;
    case IMAGE_CURSOR:
        bytes = FindResourceBytes(instance, RT_GROUP_CURSOR, id);
        if (bytes.empty()) bytes = FindResourceBytes(instance, RT_CURSOR, id);
        break;
    default:
        return 0;
    }
    if (bytes.empty()) return 0;
    return LoadBytes(bytes, type, cx, cy, flags, true);
}

HANDLE32 LoadSystemImage(UINT id, UINT type, int cx, int cy, UINT flags) {
    DecodedImage img;
    int hotX = 0, hotY = 0;
    if (!DrawSystemImage(type, id, img, hotX, hotY)) return 0;
    if (cx == 0 && cy == 0 && !(flags & LR_DEFAULTSIZE)) cx = cy = kDefaultIconSide;
    return MakeIconFromImage(img, type == IMAGE_CURSOR, hotX, hotY, cx, cy, flags);
}

}  // namespace

HANDLE32 LoadImageFromMemory(const std::uint8_t* data, std::size_t size, UINT type, int cx,
                             int cy, UINT flags) {
    if (!data && size) return 0;
    return LoadBytes(std::span<const std::uint8_t>(data, size), type, cx, cy, flags, false);
}

}  // namespace platform

HANDLE32 LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags) {
    using namespace platform;
    if (!name) return 0;
    if (flags & LR_LOADFROMFILE) {
        if (IS_INTRESOURCE(name) || !*name) return 0;
        // The buffer is kept between loads: most files are small, and giving its memory
        // back to the system only to fault it in again costs more than the decoding.
        thread_local std::vector<std::uint8_t> bytes;
        const bool read = ReadWholeFile(NativePath(name), bytes);
        const HANDLE32 h = read ? LoadImageFromMemory(bytes.data(), bytes.size(), type, cx, cy, flags) : 0;
        if (bytes.capacity() > kKeptFileBuffer) std::vector<std::uint8_t>().swap(bytes);
        return h;
    }
    if (!IS_INTRESOURCE(name)) return 0;  // resources are found by number only
    const UINT id = UINT(reinterpret_cast<std::uintptr_t>(name));
    if (cx < 0 || cy < 0) return 0;
    if (instance == 0) return LoadSystemImage(id, type, cx, cy, flags);
    return LoadResource(instance, id, type, cx, cy, flags);
}
