// Running out of memory in a load or an icon: every call that allocates, made to fail at
// its 1st, 2nd, ... allocation, fails with its failure result and ERROR_NOT_ENOUGH_MEMORY,
// and leaves no object and no allocation behind; with nothing refused it succeeds.
#include <corvane/platform/app.h>
#include "platform/imagefiles/bmp.h"
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include "platform/imagefiles/ico.h"
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>
#include "platform/files/load_image.h"
#include <corvane/platform/screen.h>

#include "tests/platform/files/alloc_limit.h"
#include "tests/platform/files/file_fixtures.h"
#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace platform;

namespace platform {
namespace {

void Free(HANDLE32 h, UINT type) {
    if (type == IMAGE_BITMAP) DeleteObject(h);
    else if (type == IMAGE_ICON) DestroyIcon(h);
    else DestroyCursor(h);
}

std::vector<std::uint32_t> Pattern(int w, int h, bool alpha) {
    std::vector<std::uint32_t> px;
    for (int i = 0; i < w * h; ++i)
        px.push_back((alpha ? std::uint32_t(i * 37 % 256) << 24 : 0xFF000000u) |
                     (0x102030u * std::uint32_t(i % 7)));
    return px;
}

std::vector<std::uint8_t> IconFileOf(int w, int h) {
    std::vector<std::uint32_t> bgra = Pattern(w, h, false);
    std::vector<std::uint8_t> mask(bgra.size());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 3 == 0;
    const IconImage image{w, h, bgra.data(), mask.data(), 0, 0};
    return EncodeIconFile(false, std::span(&image, 1));
}

// An icon directory of one PNG entry.
std::vector<std::uint8_t> PngIconFile(const std::vector<std::uint8_t>& png) {
    Bytes b;
    b.u16(0).u16(1).u16(1).u8(8).u8(8).u8(0).u8(0).u16(1).u16(32);
    b.u32(std::uint32_t(png.size())).u32(22).raw(png);
    return b.take();
}

std::vector<std::uint8_t> Rle8File() {
    Bytes b;
    b.u16(0x4D42).u32(0).u32(0).u32(14 + 40 + 8);
    InfoHeader(b, 40, 3, 8, 1, 2);
    b.raw({0, 0, 255, 0, 255, 0, 0, 0});
    return b.raw({200, 1, 0, 0, 0, 3, 0, 1, 1, 0, 0, 1}).take();
}

struct Load {
    const char* name;
    UINT type;  // how the result is freed
    std::function<HANDLE32()> call;
};

class OutOfMemoryTest : public testing::Test {
protected:
    void SetUp() override { screen::Reset(); }
    void TearDown() override { screen::Reset(); }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(dir_.file(name), bytes);
        return dir_.file(name);
    }
    TempDir dir_;
};

TEST_F(OutOfMemoryTest, EveryAllocationOfEveryLoadMayFail) {
    const std::vector<std::uint32_t> strip = Pattern(6, 4, false);
    const std::vector<std::uint32_t> alpha = Pattern(8, 8, true);
    const std::string bmp24 = Write("24.bmp", EncodeBmp(6, 4, strip.data(), 24, {}));
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 7; ++i) palette.push_back(0x102030u * i);
    const std::string bmp8 = Write("8.bmp", EncodeBmp(6, 4, strip.data(), 8, palette));
    const std::string rle8 = Write("rle8.bmp", Rle8File());
    const std::string ico = Write("two.ico", IconFileOf(16, 16));
    const std::string pngIco = Write("png.ico", PngIconFile(EncodePng(8, 8, alpha, PngForm::Rgba8)));
    const std::string png = Write("alpha.png", EncodePng(8, 8, alpha, PngForm::PaletteTrns, true));
    static const std::vector<std::uint8_t> resource = IconFileOf(16, 16);
    RegisterResource(host::AppInstance(), RT_GROUP_ICON, 9301, resource.data(), resource.size());
    const std::vector<std::uint8_t> memory = EncodeBmp(6, 4, strip.data(), 4, palette);
    auto file = [](const std::string& path, UINT type, int cx, int cy, UINT flags) {
        return [=] { return LoadImageA(0, path.c_str(), type, cx, cy, LR_LOADFROMFILE | flags); };
    };
    std::vector<std::uint32_t> iconRgb;
    std::vector<std::uint8_t> iconMask;
    IconPattern(8, 8, iconRgb, iconMask);
    std::vector<std::uint32_t> maskPixels;
    for (std::uint8_t m : iconMask) maskPixels.push_back(m ? 0xFFFFFF : 0);
    const HBITMAP colour = CreateBitmapFromBgra(8, 8, 24, iconRgb.data());
    const HBITMAP maskBitmap = CreateBitmapFromBgra(8, 8, 1, maskPixels.data());
    const Load loads[] = {
        {"24-bit file at the screen's depth", IMAGE_BITMAP, file(bmp24, IMAGE_BITMAP, 0, 0, 0)},
        {"8-bit file as a DIB section", IMAGE_BITMAP, file(bmp8, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)},
        {"8-bit file with 3-D colours, stretched", IMAGE_BITMAP, file(bmp8, IMAGE_BITMAP, 12, 8, LR_LOADMAP3DCOLORS)},
        {"RLE8 file", IMAGE_BITMAP, file(rle8, IMAGE_BITMAP, 0, 0, 0)},
        {"icon file at its own size", IMAGE_ICON, file(ico, IMAGE_ICON, 0, 0, 0)},
        {"icon file fitted", IMAGE_ICON, file(ico, IMAGE_ICON, 24, 24, 0)},
        {"icon file as a cursor", IMAGE_CURSOR, file(ico, IMAGE_CURSOR, 0, 0, 0)},
        {"PNG icon entry", IMAGE_ICON, file(pngIco, IMAGE_ICON, 0, 0, 0)},
        {"PNG file as a bitmap", IMAGE_BITMAP, file(png, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)},
        {"PNG file as an icon", IMAGE_ICON, file(png, IMAGE_ICON, 16, 16, 0)},
        {"icon resource", IMAGE_ICON, [] { return LoadImageA(host::AppInstance(), MAKEINTRESOURCEA(9301), IMAGE_ICON, 24, 24, 0); }},
        {"system image", IMAGE_ICON, [] { return LoadImageA(0, MAKEINTRESOURCEA(IDI_ERROR), IMAGE_ICON, 0, 0, LR_COPYRETURNORG); }},
        {"bitmap from memory", IMAGE_BITMAP, [&] { return LoadImageFromMemory(memory.data(), memory.size(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION); }},
        {"CreateIconIndirect", IMAGE_ICON, [&] {
             ICONINFO info{1, 0, 0, maskBitmap, colour};
             return CreateIconIndirect(&info);
         }},
    };
    for (const Load& load : loads) {
        SCOPED_TRACE(load.name);
        Free(load.call(), load.type);  // once whole, so that kept buffers exist before counting
        for (std::uint64_t n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n);
            const std::uint64_t objects = LiveObjectsTotal();
            const std::uint64_t allocations = alloc_limit::LiveAllocations();
            SetLastError(ERROR_SUCCESS);
            HANDLE32 h = 0;
            bool refused = false;
            {
                alloc_limit::Armed limit(alloc_limit::Armed::FailNth{n});
                h = load.call();
                refused = limit.Refused();
            }
            if (!refused) {
                EXPECT_NE(h, 0u) << "with every allocation granted the load succeeds";
                Free(h, load.type);
                break;
            }
            EXPECT_EQ(h, 0u);
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
            EXPECT_EQ(LiveObjectsTotal(), objects);
            EXPECT_EQ(alloc_limit::LiveAllocations(), allocations);
            Free(h, load.type);
            if (HasFailure()) return;  // one report per load is enough
        }
    }
    DeleteObject(colour);
    DeleteObject(maskBitmap);
}

// The 60-byte RLE8 file that declares 8192 x 8192 and ends at once: with no allocation of
// its picture's size granted, the load fails for memory.
TEST_F(OutOfMemoryTest, ATinyFileDeclaringAHugePictureFailsForMemory) {
    const std::vector<std::uint8_t> file = {
        0x42, 0x4d, 0x3c, 0, 0, 0, 0, 0, 0, 0, 0x3a, 0, 0, 0, 0x28, 0, 0, 0, 0, 0x20,
        0,    0,    0,    0x20, 0, 0, 1, 0, 8, 0, 1,    0, 0, 0, 0,    0, 0, 0, 0, 0,
        0,    0,    0,    0,    0, 0, 1, 0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0, 1};
    ASSERT_EQ(file.size(), 60u);
    const std::string path = Write("huge.bmp", file);
    const std::uint64_t objects = LiveObjectsTotal();
    alloc_limit::Armed limit(alloc_limit::Armed::FailFrom{std::size_t(64) << 20});
    for (UINT flags : {0u, UINT(LR_CREATEDIBSECTION)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags), 0u);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(LastErrorText(), "out of memory");
    }
    EXPECT_TRUE(limit.Refused());
    EXPECT_EQ(LiveObjectsTotal(), objects);
}

// A large load costs its bitmap, plus at most a band of rows: the decoded pixels become
// the bitmap's storage instead of being copied into a second one, and an uncompressed
// file's rows are read a band at a time into it. An RLE file is read whole (its commands
// are checked before the picture is made), so its bytes count as well. Measured by this
// program's own allocator (alloc_limit.h), which sees every allocation.
TEST_F(OutOfMemoryTest, PeakOfALargeLoadIsItsBitmapAndABand) {
    constexpr int kSide = 4096;
    const std::size_t words = std::size_t(kSide) * kSide * 4, indices = std::size_t(kSide) * kSide;
    // Black and white stripes, rows padded to 32 bits.
    auto indexed = [&](std::uint16_t bpp) {
        Bytes b;
        const std::uint32_t stride = (kSide * bpp + 31) / 32 * 4;
        b.u16(0x4D42).u32(0).u32(0).u32(14 + 40 + 8);
        InfoHeader(b, kSide, kSide, bpp, 0, 2).u32(0).u32(0xFFFFFF);
        std::vector<std::uint8_t> rows(std::size_t(stride) * kSide, bpp == 1 ? 0x55 : 0);
        if (bpp == 8)
            for (std::size_t i = 0; i < rows.size(); i += 2) rows[i] = 1;
        return b.raw(rows).take();
    };
    Bytes rle;
    rle.u16(0x4D42).u32(0).u32(0).u32(14 + 40 + 4);
    InfoHeader(rle, kSide, kSide, 8, 1, 1).u32(0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        UINT flags;
        std::size_t bitmapBytes;
        bool readWhole;
    } cases[] = {
        {"1 bit at the screen's 32", indexed(1), 0, words, false},
        {"8 bits as a DIB section (its indices)", indexed(8), LR_CREATEDIBSECTION, indices, false},
        {"RLE8 that ends at once", rle.raw({0, 1}).take(), 0, words, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("large.bmp", c.file);
        const std::size_t fileBytes = c.file.size();
        c.file = {};
        const std::size_t before = alloc_limit::LiveBytes();
        alloc_limit::ResetPeak();
        const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | c.flags);
        ASSERT_NE(bmp, 0u) << LastErrorText();
        EXPECT_LE(alloc_limit::PeakBytes() - before,
                  c.bitmapBytes + (c.readWhole ? fileBytes : 0) + (std::size_t(1) << 20));
        DeleteObject(bmp);
    }
}

// Text chunks are passed over uninflated: fifty compressed ones of nearly 8 MiB of text each
// (a file of 400 KB) cost a load no more than the picture.
TEST_F(OutOfMemoryTest, CompressedTextChunksCostALoadNothing) {
    const std::vector<std::uint32_t> pixels(64 * 64, 0xFF336699u);
    const std::vector<std::uint8_t> plain = EncodePng(64, 64, pixels, PngForm::Rgba8);
    const std::vector<std::uint8_t> ztxt = ZtxtOfZeros("Comment", (std::size_t(8) << 20) - 1024);
    // The same deflate stream in iTXt: keyword, compressed, deflate, no language, no
    // translated keyword (the literal's own NUL ends it).
    std::vector<std::uint8_t> itxt(12 + ztxt.size() - 9);
    std::copy_n("Comment\0\1\0\0", 12, itxt.begin());
    std::copy(ztxt.begin() + 9, ztxt.end(), itxt.begin() + 12);
    const std::string path = Write("texts.png", WithPngChunks(WithPngChunks(plain, "zTXt", ztxt, 50), "iTXt", itxt, 5));
    const std::size_t before = alloc_limit::LiveBytes();
    alloc_limit::ResetPeak();
    const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(bmp, 0u) << LastErrorText();
    EXPECT_LE(alloc_limit::PeakBytes() - before, std::size_t(1) << 20);
    BitmapPixels px;
    ASSERT_TRUE(ReadBitmap(bmp, px));
    EXPECT_EQ(px.bgra.size(), pixels.size());
    EXPECT_EQ(px.bgra.front() & 0xFFFFFFu, 0x336699u);
    DeleteObject(bmp);
}

// Files that cannot load are refused before the memory their size suggests is asked for:
// a large file of another kind after its first bytes, and an RLE stream that breaks off
// after one walk over it, before its picture is allocated.
TEST_F(OutOfMemoryTest, HopelessFilesFailBeforeTheirSizeIsAllocated) {
    auto sparseFile = [&](const char* name) {  // 200 MB without a block on the disk
        const std::string path = Write(name, {'M', 'Z', 0, 0});
        std::filesystem::resize_file(path, std::uintmax_t(200) << 20);
        return path;
    };
    const std::string sparse = sparseFile("sparse.bmp");
    const std::string sparseIcon = sparseFile("sparse.ico");
    Bytes rle;
    rle.u16(0x4D42).u32(0).u32(0).u32(14 + 40 + 4);
    InfoHeader(rle, 8192, 8192, 8, 1, 1).u32(0);
    const std::string brokenRle = Write("broken-rle.bmp", rle.raw({5, 0, 5, 0}).take());
    struct Case {
        const char* name;
        std::string path;
        UINT type;
        const char* why;
    } cases[] = {
        {"200 MB that are no bitmap", sparse, IMAGE_BITMAP, "not a BMP, PNG or SVG file"},
        {"200 MB that are no icon", sparseIcon, IMAGE_ICON, "not an icon, cursor, PNG or SVG file"},
        {"RLE8 of 8192 x 8192 without an end mark", brokenRle, IMAGE_BITMAP, "RLE data ends without an end mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alloc_limit::Armed limit(alloc_limit::Armed::FailFrom{std::size_t(1) << 20});
        EXPECT_EQ(LoadImageA(0, c.path.c_str(), c.type, 0, 0, LR_LOADFROMFILE), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        EXPECT_EQ(LastErrorText(), c.why);
        EXPECT_FALSE(limit.Refused()) << "nothing of the file's size was asked for";
    }
}

// Freeing must not need memory: a free that failed for it would lose its handle's slot or
// throw out of DeleteObject. Enough objects are freed to outgrow any small free list.
TEST_F(OutOfMemoryTest, FreeingHandlesNeedsNoMemory) {
    std::vector<HBITMAP> bitmaps;
    for (int i = 0; i < 1000; ++i) bitmaps.push_back(CreateBitmap(1, 1, 1, 32, nullptr));
    const std::uint64_t before = LiveObjects(ObjectKind::Bitmap);
    {
        alloc_limit::Armed limit(alloc_limit::Armed::FailNth{1});
        for (HBITMAP b : bitmaps) EXPECT_TRUE(DeleteObject(b));
        EXPECT_FALSE(limit.Refused()) << "a free asked for memory";
    }
    EXPECT_EQ(LiveObjects(ObjectKind::Bitmap), before - bitmaps.size());
    for (HBITMAP b : bitmaps) EXPECT_FALSE(DeleteObject(b)) << "a freed handle stays stale";
}

}  // namespace
}  // namespace platform
