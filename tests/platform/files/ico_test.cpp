// Icon and cursor files: the directory, the choice of entry, every entry depth with its
// AND mask, PNG entries, hot spots, and malformed directories.
#include "platform/imagefiles/ico.h"
#include "platform/imagefiles/png_decode.h"

#include "tests/platform/files/file_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace platform;

namespace platform {
namespace {

// A 2 x 2 RGBA PNG: red, green at half alpha / blue at alpha 0, white.
const std::vector<std::uint8_t> kPng2x2 = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
    0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x18, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x05, 0xC1,
    0x01, 0x01, 0x00, 0x00, 0x08, 0xC3, 0x20, 0xDE, 0xDC, 0xE6, 0x13, 0x44, 0x72, 0x23, 0xA5,
    0x07, 0x3D, 0xE2, 0x07, 0x7B, 0x44, 0x9D, 0x25, 0xAE, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct Entry {
    std::vector<std::uint8_t> data;
    std::uint8_t dirWidth = 0;  // the directory's own size bytes
    std::uint8_t dirHeight = 0;
    std::uint16_t planesOrHotX = 1;
    std::uint16_t bitCountOrHotY = 0;
};

std::vector<std::uint8_t> IconFile(std::uint16_t type, const std::vector<Entry>& entries) {
    Bytes b;
    b.u16(0).u16(type).u16(std::uint16_t(entries.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    for (const Entry& e : entries) {
        b.u8(e.dirWidth).u8(e.dirHeight).u8(0).u8(0).u16(e.planesOrHotX).u16(e.bitCountOrHotY);
        b.u32(std::uint32_t(e.data.size())).u32(offset);
        offset += std::uint32_t(e.data.size());
    }
    for (const Entry& e : entries) b.raw(e.data);
    return b.take();
}

// A w x h entry: pixel i has colour palette[i % colours] and is transparent when i % 3 == 0.
struct EntryPixels {
    std::vector<std::uint32_t> bgra;
    std::vector<std::uint8_t> mask;
};
const std::vector<std::uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

EntryPixels Pattern(int w, int h) {
    EntryPixels p;
    for (int i = 0; i < w * h; ++i) {
        p.bgra.push_back(0xFF000000u | kPalette[std::size_t(i) % kPalette.size()]);
        p.mask.push_back(i % 3 == 0);
    }
    return p;
}

Entry DibEntry(int w, int h, int bpp) {
    const EntryPixels p = Pattern(w, h);
    return {EncodeDib(w, h, p.bgra.data(), bpp, kPalette, p.mask.data()), std::uint8_t(w),
            std::uint8_t(h), 1, std::uint16_t(bpp)};
}

TEST(IconFile, EveryEntryDepthDecodesWithItsMask) {
    for (int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        const auto file = IconFile(1, {DibEntry(5, 3, bpp)});
        const Result<IconDirectory> dir = ParseIconDirectory(file);
        ASSERT_TRUE(dir) << dir.error();
        ASSERT_EQ(dir->entries.size(), 1u);
        const Result<DecodedImage> img = DecodeIconEntry(dir->entries[0]);
        ASSERT_TRUE(img) << img.error();
        EntryPixels want = Pattern(5, 3);
        if (bpp == 1)  // the first two palette entries only
            for (auto& px : want.bgra) px = (px & 0xFFFFFF) == 0xFF0000 ? 0xFFFF0000 : 0xFF000000;
        EXPECT_EQ(Words(img->bgra), want.bgra);
        EXPECT_EQ(img->mask, want.mask);
        EXPECT_EQ(img->bitsPerPixel, bpp);
    }
}

TEST(IconFile, ThirtyTwoBitEntryKeepsAlpha) {
    std::vector<std::uint32_t> bgra = {0x80FF0000, 0x00000000};
    std::vector<std::uint8_t> mask = {0, 1};
    const auto file = IconFile(1, {{EncodeDib(2, 1, bgra.data(), 32, {}, mask.data()), 2, 1}});
    const Result<IconDirectory> dir = ParseIconDirectory(file);
    ASSERT_TRUE(dir);
    const Result<DecodedImage> img = DecodeIconEntry(dir->entries[0]);
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->hasAlpha);
    EXPECT_EQ(Words(img->bgra), bgra);
}

TEST(IconFile, SizeComesFromTheEntryAndSizeByteZeroMeans256) {
    const auto file = IconFile(1, {DibEntry(256, 256, 4)});  // directory bytes 0, 0
    const Result<IconDirectory> dir = ParseIconDirectory(file);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->entries[0].width, 256);
    EXPECT_EQ(dir->entries[0].height, 256);
}

TEST(IconFile, PngEntryDecodesWithAlphaAndAMaskFromIt) {
    const auto file = IconFile(1, {{kPng2x2, 2, 2, 1, 32}});
    const Result<IconDirectory> dir = ParseIconDirectory(file);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->entries[0].png);
    const Result<DecodedImage> img = DecodeIconEntry(dir->entries[0]);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(Words(img->bgra), (std::vector<std::uint32_t>{0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF}));
    EXPECT_EQ(img->mask, (std::vector<std::uint8_t>{0, 0, 1, 0}));
}

// The 2 x 2 PNG claiming another size, its IHDR checksum made right again.
std::vector<std::uint8_t> PngClaiming(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> png = kPng2x2;
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = std::uint8_t(w >> (24 - 8 * i));
        png[20 + i] = std::uint8_t(h >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, png.data() + 12, 17);  // chunk type and data
    for (int i = 0; i < 4; ++i) png[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
    return png;
}

TEST(PngEntry, SizesTheDataCannotHoldFailBeforeAllocating) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        const char* why;
    } cases[] = {
        {"within the limits, far beyond the data", 8192, 8192, "PNG data too short for its size"},
        {"a side beyond the limit", 40000, 2, "image too large (at most 32768 a side and 67108864 pixels):"},
        {"more pixels than the limit", 32768, 32768, "image too large (at most 32768 a side and 67108864 pixels):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<DecodedImage> img = DecodePng(PngClaiming(c.w, c.h));
        ASSERT_FALSE(img);
        EXPECT_STREQ(img.error(), c.why);
    }
    EXPECT_TRUE(DecodePng(PngClaiming(2, 2))) << "the checksum is made right";
}

TEST(CursorFile, HotSpotComesFromTheDirectory) {
    Entry e = DibEntry(4, 4, 1);
    e.planesOrHotX = 3;
    e.bitCountOrHotY = 2;
    const auto file = IconFile(2, {e});
    const Result<IconDirectory> dir = ParseIconDirectory(file);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->cursor);
    EXPECT_EQ(dir->entries[0].hotX, 3);
    EXPECT_EQ(dir->entries[0].hotY, 2);
    EXPECT_EQ(dir->entries[0].bitsPerPixel, 1);  // from the entry, not the hot spot field
}

TEST(IconFile, ChoosesTheEntryForAWantedSize) {
    const auto file =
        IconFile(1, {DibEntry(16, 16, 4), DibEntry(32, 32, 8), DibEntry(16, 16, 32),
                     DibEntry(32, 32, 4), DibEntry(48, 48, 8)});
    const Result<IconDirectory> dir = ParseIconDirectory(file);
    ASSERT_TRUE(dir) << dir.error();
    struct Case {
        int cx, cy;
        std::size_t want;
    } cases[] = {
        {0, 0, 2},    // own size: the first entry's, in the most colours
        {32, 32, 1},  // exact size, most colours
        {24, 24, 2},  // 16 and 32 are as far: most colours
        {40, 40, 4},  // 32 and 48 are as far, same colours: the larger
        {48, 0, 4},   // only the width counts
        {1, 1, 2},    // smallest, most colours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
        EXPECT_EQ(ChooseIconEntry(*dir, c.cx, c.cy), c.want);
    }
}

TEST(IconFile, EncodedFileRoundTrips) {
    const EntryPixels p = Pattern(24, 24);
    std::vector<std::uint32_t> bgra = p.bgra;
    for (std::size_t i = 0; i < bgra.size(); ++i)
        if (p.mask[i]) bgra[i] = 0;  // transparent pixels carry alpha 0
    const IconImage images[] = {{24, 24, bgra.data(), p.mask.data(), 0, 0}};
    const auto file = EncodeIconFile(false, images);
    const Result<IconDirectory> dir = ParseIconDirectory(file);
    ASSERT_TRUE(dir) << dir.error();
    const Result<DecodedImage> img = DecodeIconEntry(dir->entries[0]);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(Words(img->bgra), bgra);
    EXPECT_EQ(img->mask, p.mask);
}

// Icon writers leave the entry's resolution 0: the picture is sized in pixels alone.
TEST(IconFile, EntriesAreWrittenWithoutAResolution) {
    const EntryPixels p = Pattern(2, 2);
    const IconImage images[] = {{2, 2, p.bgra.data(), p.mask.data(), 0, 0}};
    const auto file = EncodeIconFile(false, images);
    const std::size_t header = 6 + 16;
    for (std::size_t at : {header + 24, header + 28}) {  // biXPelsPerMeter, biYPelsPerMeter
        SCOPED_TRACE(at);
        EXPECT_EQ(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24, 0);
    }
}

TEST(IconFile, MalformedDirectoriesFail) {
    const Entry good = DibEntry(2, 2, 4);
    auto patched = [](std::vector<std::uint8_t> f, std::size_t at, std::uint8_t v) {
        f[at] = v;
        return f;
    };
    const auto base = IconFile(1, {good});
    Entry oddHeight = good;
    oddHeight.data[8] = 3;  // biHeight 3: colour and mask rows cannot split
    Entry rle = good;
    rle.data[16] = 2;  // BI_RLE4 in an icon entry
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"reserved word set", patched(base, 0, 1)},
        {"type 3", patched(base, 2, 3)},
        {"no entries", IconFile(1, {})},
        {"directory longer than the file", patched(base, 4, 9)},
        {"entry past the end", patched(base, 6 + 15, 0x7F)},
        {"entry size 0", patched(patched(base, 6 + 8, 0), 6 + 9, 0)},
        {"entry inside the directory", patched(base, 6 + 12, 2)},
        {"entry neither DIB nor PNG", patched(base, 22, 0x55)},
        {"odd entry height", IconFile(1, {oddHeight})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<IconDirectory> dir = ParseIconDirectory(c.file);
        EXPECT_FALSE(dir);
    }
    const auto rleFile = IconFile(1, {rle});
    const Result<IconDirectory> dir = ParseIconDirectory(rleFile);
    ASSERT_TRUE(dir);
    EXPECT_FALSE(DecodeIconEntry(dir->entries[0])) << "RLE entries are refused";
}

// An entry of 32 bits whose alpha is its transparency, with its AND mask written, then
// `maskBytesCut` bytes of its end cut off.
Entry AlphaEntry(int w, int h, int maskBytesCut) {
    std::vector<std::uint32_t> bgra;
    std::vector<std::uint8_t> mask;
    for (int i = 0; i < w * h; ++i) {
        const bool clear = i % 4 == 0;
        bgra.push_back(clear ? 0 : 0xFF000000u | std::uint32_t(i) * 0x10101u);
        mask.push_back(clear);
    }
    Entry e{EncodeDib(w, h, bgra.data(), 32, {}, mask.data()), std::uint8_t(w), std::uint8_t(h), 1, 32};
    e.data.resize(e.data.size() - std::size_t(maskBytesCut));
    return e;
}

std::size_t MaskBytes(int w, int h) { return std::size_t((w + 31) / 32 * 4 * h); }

// Quirks of files found in use, each tolerated for the reason given: the entries that
// can be used are kept, and 32-bit entries without their AND mask take it from alpha.
TEST(IconFile, ToleratedQuirksKeepTheUsableEntries) {
    Entry badHeader = DibEntry(48, 48, 8);
    badHeader.data[0] = 99;  // header size 99
    Entry noAlpha = DibEntry(16, 16, 32);
    for (std::size_t i = 40; i < 40 + 16 * 16 * 4; i += 4) noAlpha.data[i + 3] = 0;
    noAlpha.data.resize(noAlpha.data.size() - MaskBytes(16, 16));
    std::vector<std::uint8_t> outside = IconFile(1, {DibEntry(16, 16, 4), DibEntry(24, 24, 4)});
    outside[6 + 16 + 15] = 0xF0;  // the second entry's offset, far past the end
    struct Case {
        const char* name;  // and why it is tolerated
        std::vector<std::uint8_t> file;
        std::vector<int> sizesKept;
        bool maskFromAlpha;
    } cases[] = {
        {"directory sizes count the colour bits but not the AND mask (favicons of some writers;"
         " other readers take the mask from alpha)",
         IconFile(1, {AlphaEntry(32, 32, int(MaskBytes(32, 32))), AlphaEntry(16, 16, int(MaskBytes(16, 16)))}),
         {32, 16}, true},
        {"AND mask cut short: alpha decides as well", IconFile(1, {AlphaEntry(16, 16, 10)}), {16}, true},
        {"one entry's header is broken: the other sizes are intact",
         IconFile(1, {DibEntry(16, 16, 8), badHeader, DibEntry(32, 32, 8)}), {16, 32}, false},
        {"one entry lies outside the file: the other is inside", outside, {16}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<IconDirectory> dir = ParseIconDirectory(c.file);
        ASSERT_TRUE(dir) << dir.error();
        ASSERT_EQ(dir->entries.size(), c.sizesKept.size());
        for (std::size_t i = 0; i < c.sizesKept.size(); ++i) {
            EXPECT_EQ(dir->entries[i].width, c.sizesKept[i]);
            const Result<DecodedImage> img = DecodeIconEntry(dir->entries[i]);
            ASSERT_TRUE(img) << img.error();
            if (!c.maskFromAlpha) continue;
            std::vector<std::uint8_t> want;
            for (std::uint32_t px : img->bgra) want.push_back((px >> 24) == 0);
            EXPECT_EQ(img->mask, want);
        }
    }
    // Without alpha there is no mask to take: that entry is refused.
    const auto noMask = IconFile(1, {noAlpha});
    const Result<IconDirectory> dir = ParseIconDirectory(noMask);
    ASSERT_TRUE(dir);
    const Result<DecodedImage> img = DecodeIconEntry(dir->entries[0]);
    ASSERT_FALSE(img);
    EXPECT_STREQ(img.error(), "truncated AND mask");
    // Nothing usable at all: the first entry's reason.
    Entry alsoBad = badHeader;
    const Result<IconDirectory> none = ParseIconDirectory(IconFile(1, {badHeader, alsoBad}));
    ASSERT_FALSE(none);
    EXPECT_STREQ(none.error(), "unknown header size");
}

// A directory entry cannot say more than 256 on a side: larger entries are refused by
// their own header, PNG or BMP alike, and 256 x 256 PNG entries are kept.
TEST(IconFile, EntriesLargerThan256AreRefused) {
    struct Case {
        const char* name;
        Entry entry;
        bool kept;
    } cases[] = {
        {"PNG 256 x 256", {PngClaiming(256, 256), 0, 0, 1, 32}, true},
        {"PNG 257 x 1", {PngClaiming(257, 1), 1, 1, 1, 32}, false},
        {"PNG 8192 x 8192", {PngClaiming(8192, 8192), 0, 0, 1, 32}, false},
        {"BMP 256 x 256", DibEntry(256, 256, 1), true},
        {"BMP 257 x 2", DibEntry(257, 2, 1), false},
        {"BMP 2 x 300", DibEntry(2, 300, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<IconDirectory> dir = ParseIconDirectory(IconFile(1, {c.entry}));
        EXPECT_EQ(bool(dir), c.kept);
        if (!c.kept) {
            EXPECT_EQ(dir.kind(), Failure::TooLarge);
            EXPECT_STREQ(dir.error(), "larger than 256 x 256");
        }
    }
}

}  // namespace
}  // namespace platform
