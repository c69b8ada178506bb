/*
 * Builds test inputs and reads results back as plain pixel vectors, so tests can compare icons
 * without handling GDI bitmaps. MakeIcon and ReadIcon mirror each other: both use 0x00RRGGBB
 * colours and a mask where 1 is transparent, so IconPattern's output can go through one and be
 * checked with the other. PictureOf wraps a handle by way of DescOf.
 */
#include "tests/platform/files/image_fixtures.h"

#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace platform;

namespace platform {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string; path_
    // stays empty if it fails.
    std::string pattern = (std::filesystem::temp_directory_path() / "files-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
}
TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool ReadIcon(HICON icon, IconPixels& out) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    BitmapPixels colour, mask;
    const bool ok = ReadBitmap(info.hbmMask, mask) && ReadBitmap(info.hbmColor, colour);
    // Both bitmaps are deleted before ok is tested, so a failed read frees them too.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (!ok) return false;
    out.width = colour.width;
    out.height = colour.height;
    out.cursor = !info.fIcon;
    out.hotX = int(info.xHotspot);
    out.hotY = int(info.yHotspot);
    out.rgb.clear();
    out.mask.clear();
    for (std::size_t i = 0; i < colour.bgra.size(); ++i) {
        out.rgb.push_back(colour.bgra[i] & 0xFFFFFF);
        // White in the mask means transparent; the top byte is ignored in the comparison.
        out.mask.push_back((mask.bgra[i] & 0xFFFFFF) == 0xFFFFFF);
    }
    return true;
}

BitmapPixels IconColourWords(HICON icon) {
    ICONINFO info{};
    BitmapPixels colour;
    if (!GetIconInfo(icon, &info)) return colour;
    // Drops whatever a failed read may have left, so callers see an empty result.
    if (!ReadBitmap(info.hbmColor, colour)) colour = {};
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return colour;
}

HICON MakeIcon(int width, int height, const std::vector<std::uint32_t>& rgb,
               const std::vector<std::uint8_t>& mask, bool cursor, int hotX, int hotY) {
    std::vector<std::uint32_t> maskPixels;
    // Any nonzero mask byte becomes white, the value ReadIcon turns back into 1.
    for (std::uint8_t m : mask) maskPixels.push_back(m ? 0xFFFFFF : 0);
    ICONINFO info{};
    info.fIcon = cursor ? 0 : 1;
    info.xHotspot = DWORD(hotX);
    info.yHotspot = DWORD(hotY);
    info.hbmColor = CreateBitmapFromBgra(width, height, 24, rgb.data());
    info.hbmMask = CreateBitmapFromBgra(width, height, 1, maskPixels.data());
    const HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return icon;
}

void IconPattern(int width, int height, std::vector<std::uint32_t>& rgb,
                 std::vector<std::uint8_t>& mask) {
    rgb.clear();
    mask.clear();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Counts across rows: at width 4, row 0 clears x = 0 and 3, row 1 only x = 2.
            const bool clear = (x + y * width) % 3 == 0;
            mask.push_back(clear);
            // Red follows x and green follows y, so swapped axes or channels show up: an opaque
            // pixel at x = 30, y = 2 gives 0x0E1640.
            rgb.push_back(clear ? 0 : std::uint32_t(x * 9 % 256) << 16 | std::uint32_t(y * 11 % 256) << 8 | 0x40);
        }
}

PICTDESC DescOf(UINT picType, HANDLE32 handle) {
    PICTDESC d{};
    d.cbSizeofstruct = sizeof(PICTDESC);
    d.picType = picType;
    // Every type other than PICTYPE_BITMAP fills the icon member.
    if (picType == PICTYPE_BITMAP) d.bmp.hbitmap = handle;
    else d.icon.hicon = handle;
    return d;
}

PictureRef PictureOf(UINT picType, HANDLE32 handle, BOOL own) {
    const PICTDESC d = DescOf(picType, handle);
    void* out = nullptr;
    EXPECT_EQ(OleCreatePictureIndirect(&d, IID_IPicture, own, &out), S_OK);
    return PictureRef(static_cast<IPicture*>(out));
}

}  // namespace platform
