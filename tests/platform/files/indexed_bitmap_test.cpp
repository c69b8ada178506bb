// A DIB section of 8 bits or fewer keeps its file's palette indices instead of words. No
// call may tell it from the bitmap of words that the same file made before: each fixture
// is loaded both ways and every call that reads or draws a bitmap must give the same.
#include <corvane/platform/bitmap_memory.h>
#include "platform/imagefiles/bmp.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include "platform/gdi/objects.h"
#include "platform/files/load_image.h"

#include "tests/platform/files/file_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace platform;

namespace platform {
namespace {

constexpr int kW = 7, kH = 5;  // odd sides: rows that end inside a byte at 1 and 4 bits

// A picture of indices 0 .. colours - 1 in a pattern, as a file of that depth.
std::vector<std::uint8_t> PaletteFile(int bpp, std::vector<std::uint32_t> palette) {
    std::vector<std::uint32_t> bgra;
    for (int i = 0; i < kW * kH; ++i) bgra.push_back(0xFF000000u | palette[std::size_t(i * 5 + i / kW) % palette.size()]);
    return EncodeBmp(kW, kH, bgra.data(), bpp, palette);
}

// RLE8 of 7 x 5: runs, an absolute run, a delta over pixels that keep entry 0, the end.
std::vector<std::uint8_t> Rle8File() {
    Bytes b;
    b.u16(0x4D42).u32(0).u32(0).u32(14 + 40 + 4 * 4);
    InfoHeader(b, kW, kH, 8, 1, 4);
    b.u32(0x00102030).u32(0x00405060).u32(0x00708090).u32(0x00405060);  // entry 3 repeats 1
    b.raw({3, 1, 4, 2, 0, 0, 0, 5, 1, 2, 3, 1, 3, 0, 0, 0, 0, 2, 2, 1, 3, 3, 0, 1});
    return b.take();
}

// The bitmap of words the same file made before: decoded to words, stored as they are.
HBITMAP WordsTwin(const std::vector<std::uint8_t>& file) {
    Result<DecodedImage> img = DecodeBmp(file, 0);
    if (!img) return 0;
    const int depth = img->bitsPerPixel == 2 ? 4 : img->bitsPerPixel;
    return CreateBitmapFromPixels(img->width, img->height, depth, std::move(img->bgra), img->palette.data(),
                                  int(img->palette.size()), true);
}

using Seen = std::map<std::string, std::vector<std::uint32_t>>;

std::vector<std::uint32_t> Words(const void* bytes, std::size_t size) {
    std::vector<std::uint32_t> out((size + 3) / 4);
    std::memcpy(out.data(), bytes, size);
    return out;
}

std::vector<std::uint32_t> PixelsOf(HBITMAP bmp) {
    BitmapPixels px;
    EXPECT_TRUE(ReadBitmap(bmp, px));
    px.bgra.push_back(std::uint32_t(px.bitsPerPixel));
    px.bgra.insert(px.bgra.end(), px.palette.begin(), px.palette.end());
    return px.bgra;
}

// What a bitmap gives back at every depth, without drawing into it.
void Read(HBITMAP bmp, Seen& seen) {
    seen["ReadBitmap"] = PixelsOf(bmp);
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colours[256];
        } info{};
        info.h.biSize = sizeof(BITMAPINFOHEADER);
        info.h.biHeight = kH;
        info.h.biBitCount = WORD(bpp);
        std::vector<std::uint8_t> bits(std::size_t(kH) * ((kW * bpp + 31) / 32 * 4));
        EXPECT_EQ(GetDIBits(0, bmp, 0, kH, bits.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), kH);
        seen["GetDIBits " + std::to_string(bpp)] = Words(bits.data(), bits.size());
        seen["GetDIBits colours " + std::to_string(bpp)] = Words(info.colours, sizeof info.colours);
    }
    std::vector<std::uint8_t> bits(std::size_t(GetBitmapBits(bmp, 0, nullptr)));
    GetBitmapBits(bmp, LONG(bits.size()), bits.data());
    seen["GetBitmapBits"] = Words(bits.data(), bits.size());
}

// What a bitmap gives as the source of other calls; the list it was added to.
HIMAGELIST UseAsSource(HBITMAP bmp, Seen& seen) {
    const HDC dc = CreateCompatibleDC(0), other = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, bmp);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) seen["GetPixel"].push_back(GetPixel(dc, x, y));
    for (int bpp : {8, 32}) {
        const std::vector<std::uint32_t> grey(std::size_t(kW + 2) * kH, 0x00808080);
        const HBITMAP target = CreateBitmapFromBgra(kW + 2, kH, bpp, grey.data());
        const HGDIOBJ was = SelectObject(other, target);
        BitBlt(other, 0, 0, kW, kH, dc, 0, 0, SRCCOPY);
        BitBlt(other, 2, 1, kW, kH, dc, 1, 0, SRCINVERT);
        SelectObject(other, was);
        seen["BitBlt into " + std::to_string(bpp)] = PixelsOf(target);
        DeleteObject(target);
    }
    ICONINFO info{1, 0, 0, bmp, bmp};  // the bitmap as its own mask, too
    const HICON icon = CreateIconIndirect(&info);
    ICONINFO back{};
    EXPECT_TRUE(GetIconInfo(icon, &back));
    seen["icon colour"] = PixelsOf(back.hbmColor);
    seen["icon mask"] = PixelsOf(back.hbmMask);
    DeleteObject(back.hbmColor);
    DeleteObject(back.hbmMask);
    DestroyIcon(icon);
    const HIMAGELIST list = ImageList_Create(3, kH, ILC_COLOR32 | ILC_MASK, 4, 4);
    const COLORREF first = GetPixel(dc, 0, 0);
    SelectObject(dc, old);
    ImageList_Add(list, bmp, bmp);
    ImageList_AddMasked(list, bmp, first);
    DeleteDC(other);
    DeleteDC(dc);
    return list;
}

// The bitmap as a target: a toolkit's view of it, then the list's images drawn into it, a
// fill, an overlapping copy of itself and a pixel.
void DrawInto(HBITMAP bmp, HIMAGELIST list, Seen& seen) {
    BitmapMemory memory;
    ASSERT_TRUE(ViewBitmapMemory(bmp, memory));
    seen["ViewBitmapMemory"].assign(memory.bgra, memory.bgra + kW * kH);
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, bmp);
    for (int i = 0; i < ImageList_GetImageCount(list); ++i) ImageList_Draw(list, i, dc, 2 * i, 0, ILD_TRANSPARENT);
    const RECT part{1, 1, 3, 4};
    const HBRUSH brush = CreateSolidBrush(0x00123456);
    FillRect(dc, &part, brush);
    BitBlt(dc, 1, 0, kW - 1, kH - 1, dc, 0, 1, SRCCOPY);
    SetPixel(dc, 6, 4, 0x00FFFFFF);
    SelectObject(dc, old);
    seen["drawn into"] = PixelsOf(bmp);
    ImageList_Destroy(list);
    DeleteObject(brush);
    DeleteDC(dc);
}

TEST(IndexedBitmap, EveryCallGivesWhatTheBitmapOfWordsGave) {
    const std::vector<std::uint32_t> sixteen = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"1 bit", PaletteFile(1, {0x000000, 0xFFFFFF})},
        {"1 bit, white first", PaletteFile(1, {0xFFFFFF, 0x204080})},
        {"4 bits, 16 colours", PaletteFile(4, sixteen)},
        {"4 bits, 5 colours, one twice", PaletteFile(4, {0x102030, 0xFFFFFF, 0x102030, 0x000000, 0x7F7F7F})},
        {"8 bits, 256 colours", PaletteFile(8, std::vector<std::uint32_t>(sixteen.rbegin(), sixteen.rend()))},
        {"8 bits, 3 colours", PaletteFile(8, {0xFF8000, 0x0080FF, 0xFFFFFF})},
        {"RLE8 with a delta", Rle8File()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HBITMAP indexed = LoadImageFromMemory(c.file.data(), c.file.size(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        const HBITMAP words = WordsTwin(c.file);
        ASSERT_NE(indexed, 0u);
        ASSERT_NE(words, 0u);
        ASSERT_TRUE(gdi::FindBitmap(indexed)->Indexed());
        Seen got, want;
        Read(indexed, got);
        Read(words, want);
        const HIMAGELIST ourList = UseAsSource(indexed, got), theirList = UseAsSource(words, want);
        ASSERT_TRUE(gdi::FindBitmap(indexed)->Indexed()) << "reading it needed no words";
        DrawInto(indexed, ourList, got);
        DrawInto(words, theirList, want);
        EXPECT_EQ(got.size(), want.size());
        for (const auto& [call, result] : want) EXPECT_EQ(got[call], result) << call;
        DeleteObject(indexed);
        DeleteObject(words);
    }
}

}  // namespace
}  // namespace platform
