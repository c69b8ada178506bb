// LoadImageA: bitmaps from files and resources at the screen's depth or their own, icons
// and cursors at their own size or fitted, the 3-D colour mapping, the predefined images,
// and failures that give 0 and leave nothing behind.
#include "fuzz/load_image_input.h"
#include <corvane/platform/app.h>
#include "platform/imagefiles/bmp.h"
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include "platform/imagefiles/ico.h"
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>
#include "platform/files/load_image.h"
#include "platform/imagefiles/png_decode.h"
#include <corvane/platform/screen.h>

#include "tests/platform/files/file_fixtures.h"
#include "tests/platform/files/image_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace platform;

namespace platform {
namespace {

// Palette: black, the three greys that LR_LOADMAP3DCOLORS maps, and red.
const std::vector<std::uint32_t> kGreys = {0x000000, 0x808080, 0xC0C0C0, 0xDFDFDF, 0xFF0000};
// Stored top row first: black, grey and silver above light grey, red and black. Each colour is
// also in kGreys, so the strip can be written at 4 or 8 bits and read back without loss. The alpha
// byte is 0xFF here, which is why comparisons with loaded bitmaps go through Rgb.
const std::vector<std::uint32_t> kStrip = {0xFF000000, 0xFF808080, 0xFFC0C0C0, 0xFFDFDFDF,
                                           0xFFFF0000, 0xFF000000};  // 3 x 2

// Each test runs between two readings of the live object count, so a test has to release each
// handle it obtains, also in the cases where the load is not the point of the test.
class LoadImageTest : public testing::Test {
protected:
    // The screen depth is shared state that tests change, so it is reset before anything is
    // loaded. The count is taken after the reset, which puts whatever the reset does into the
    // baseline.
    void SetUp() override {
        screen::Reset();
        live_ = LiveObjectsTotal();
    }
    // The count is compared before the screen is reset, so it reflects the test alone. A test that
    // leaves early through a failed ASSERT skips its own deletes; this message may then follow
    // that failure without there being a leak in the loader.
    void TearDown() override {
        EXPECT_EQ(LiveObjectsTotal(), live_) << "a load left objects behind";
        screen::Reset();
    }
    // Returns the path by value. Callers keep it in a local string, because the pointer from
    // c_str() must stay valid during the load. Loops pass the same name again and again to replace
    // the file of the case before.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(dir_.file(name), bytes);
        return dir_.file(name);
    }
    TempDir dir_;
    std::uint64_t live_ = 0;
};

// Uses EXPECT because a gtest ASSERT can only be used in a function returning void. When the read
// fails the test goes on with whatever px holds, and the comparisons after it fail too. The bitmap
// stays the caller's to delete.
BitmapPixels Pixels(HBITMAP bitmap) {
    BitmapPixels px;
    EXPECT_TRUE(ReadBitmap(bitmap, px));
    return px;
}

// Clears the top byte, so 0xFFC0C0C0 becomes 0xC0C0C0. Used where a form has no alpha to keep, or
// where the test is about colour alone.
std::vector<std::uint32_t> Rgb(const std::vector<std::uint32_t>& bgra) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t p : bgra) out.push_back(p & 0xFFFFFF);
    return out;
}

// One 4-bit file is loaded four ways. Without flags the bitmap takes the screen's depth;
// LR_CREATEDIBSECTION keeps the file's 4 bits although the screen has 32, and LR_MONOCHROME gives
// 1 bit whatever the other two are.
TEST_F(LoadImageTest, BitmapDepthFollowsTheScreenOrTheFile) {
    const std::string path = Write("strip.bmp", EncodeBmp(3, 2, kStrip.data(), 4, kGreys));
    struct Case {
        const char* name;
        int screenBpp;
        UINT flags;
        int wantBpp;
    } cases[] = {
        {"screen 32", 32, 0, 32},
        {"screen 24", 24, 0, 24},
        {"DIB section keeps 4 bits", 32, LR_CREATEDIBSECTION, 4},
        {"monochrome", 32, LR_MONOCHROME, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the load, since the load is what looks at the screen's depth.
        screen::SetBitsPerPixel(c.screenBpp);
        const HBITMAP bmp = LoadImageA(host::AppInstance(), path.c_str(), IMAGE_BITMAP, 0, 0,
                                       LR_LOADFROMFILE | c.flags);
        ASSERT_NE(bmp, 0u);
        const BitmapPixels px = Pixels(bmp);
        EXPECT_EQ(px.width, 3);
        EXPECT_EQ(px.height, 2);
        EXPECT_EQ(px.bitsPerPixel, c.wantBpp);
        // One bit per pixel holds two colours and the strip has five, so the monochrome case is
        // checked for its size and depth only.
        if (c.wantBpp != 1) {
            EXPECT_EQ(Rgb(px.bgra), Rgb(kStrip));
        }
        // Only the 4-bit result has a colour table to compare. It must be the file's five entries
        // in their order, with none added to fill up the 16 that 4 bits could address.
        if (c.wantBpp == 4) {
            EXPECT_EQ(px.palette, kGreys);
        }
        DeleteObject(bmp);
    }
}

// Below 24 bits the decoded pixels are quantised where they lie, through a cache of the
// colours seen: the result is the nearest colour, as a bitmap made from a copy gets it.
TEST_F(LoadImageTest, ScreenDepthsBelow24BitsGetTheNearestColours) {
    std::vector<std::uint32_t> px;
    // The multiplication wraps at 32 bits and scatters the values; the shift by 8 then leaves 24
    // bits of colour, so the alpha byte stays 0xFF. For i = 1 the product is 0x9E3779B1 and the
    // pixel 0xFF9E3779.
    for (std::uint32_t i = 0; i < 64 * 64; ++i) px.push_back(0xFF000000u | (i * 2654435761u >> 8));
    px[5] = px[4];  // runs as well
    const std::string path = Write("many.bmp", EncodeBmp(64, 64, px.data(), 24, {}));
    for (int bpp : {16, 8, 4, 1}) {
        SCOPED_TRACE(bpp);
        screen::SetBitsPerPixel(bpp);
        const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
        // The 24-bit file stores no alpha, so the reference bitmap is built from the same pixels
        // without theirs. Both then reach the target depth from equal input.
        std::vector<std::uint32_t> rgb = Rgb(px);
        const HBITMAP copy = CreateBitmapFromBgra(64, 64, bpp, rgb.data());
        EXPECT_EQ(Pixels(bmp).bitsPerPixel, bpp);
        EXPECT_EQ(Pixels(bmp).bgra, Pixels(copy).bgra);
        DeleteObject(bmp);
        DeleteObject(copy);
    }
}

TEST_F(LoadImageTest, BitmapIsStretchedToAGivenSize) {
    const std::string path = Write("strip.bmp", EncodeBmp(3, 2, kStrip.data(), 24, {}));
    // Doubling both sides makes each source pixel a 2 x 2 block. Index 2 of the result is column
    // 2, from source column 1 (0x808080); index 6 * 2 is the start of row 2, from source row 1
    // (0xDFDFDF).
    const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 6, 4, LR_LOADFROMFILE);
    ASSERT_NE(bmp, 0u);
    const BitmapPixels px = Pixels(bmp);
    ASSERT_EQ(px.width, 6);
    ASSERT_EQ(px.height, 4);
    EXPECT_EQ(px.bgra[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(px.bgra[2] & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(px.bgra[6 * 2 + 0] & 0xFFFFFF, 0xDFDFDFu);
    DeleteObject(bmp);
}

TEST_F(LoadImageTest, Map3DColoursReplacesTheGreysOfAColourTableOnly) {
    // A COLORREF holds red in its lowest byte, while the pixels compared here hold it in bits 16
    // to 23. RGB(1, 2, 3) is therefore 0x030201 as a COLORREF and is expected as 0x010203 in the
    // bitmap.
    const COLORREF shadow = RGB(1, 2, 3), face = RGB(4, 5, 6), light = RGB(7, 8, 9);
    const int elements[] = {COLOR_3DSHADOW, COLOR_3DFACE, COLOR_3DLIGHT};
    const COLORREF values[] = {shadow, face, light};
    SetSysColors(3, elements, values);
    // The strip after mapping: 0x808080 became the shadow colour, 0xC0C0C0 the face and 0xDFDFDF
    // the light. Black and red are not among the mapped greys and stay as they were.
    const std::vector<std::uint32_t> mapped = {0x000000, 0x010203, 0x040506, 0x070809, 0xFF0000, 0x000000};
    struct Case {
        const char* name;
        int bpp;
        std::vector<std::uint32_t> want;
    } cases[] = {
        {"4 bits", 4, mapped},
        {"8 bits", 8, mapped},
        {"24 bits: no colour table, no change", 24, Rgb(kStrip)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("greys.bmp", EncodeBmp(3, 2, kStrip.data(), c.bpp, kGreys));
        const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0,
                                       LR_LOADFROMFILE | LR_LOADMAP3DCOLORS);
        ASSERT_NE(bmp, 0u);
        EXPECT_EQ(Rgb(Pixels(bmp).bgra), c.want);
        DeleteObject(bmp);
    }
}

TEST_F(LoadImageTest, BackslashesInAPathSeparateFolders) {
    Write("picture.bmp", EncodeBmp(3, 2, kStrip.data(), 24, {}));
    // The file was written under the path the fixture gives; only the name used for loading has
    // the backslash. On a system where a backslash is an ordinary character in a file name, the
    // load works only if the loader turns it into a separator.
    const std::string path = dir_.path() + "\\picture.bmp";
    const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    EXPECT_NE(bmp, 0u);
    DeleteObject(bmp);
}

// A failed load gives 0, and the last error says why: the OS's code, and our reason.
TEST_F(LoadImageTest, FailedLoadsGiveZeroAndTheirReason) {
    const std::string bmp = Write("strip.bmp", EncodeBmp(3, 2, kStrip.data(), 24, {}));
    // The two letters are enough to be taken for a BMP, but five bytes cannot hold the 14-byte
    // file header. So this file gets past the signature check that the empty one fails, and the
    // two give different reasons.
    const std::string junk = Write("junk.bmp", {'B', 'M', 1, 2, 3});
    const std::string empty = Write("empty.bmp", {});
    std::vector<std::uint8_t> shortPalette = EncodeBmp(3, 2, kStrip.data(), 8, kGreys);
    // Keeps the 14-byte file header, the 40-byte info header and 8 bytes of palette. That is two
    // entries of four bytes where the file announces five.
    shortPalette.resize(14 + 40 + 8);
    const std::string cutPalette = Write("cut.bmp", shortPalette);
    const std::string fifo = dir_.file("pipe.bmp");
    // Opening a pipe for reading normally waits until a writer appears. The loader has to refuse
    // it without waiting, and a change that breaks this shows up as a test that hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A path that goes through a regular file as if it were a folder. The system reports this
    // differently from a missing file, and the expected code differs as well:
    // ERROR_PATH_NOT_FOUND.
    const std::string underAFile = bmp + "/x.bmp";
    // The cases hold bare pointers into the strings above, so those strings must outlive the loop.
    // The value cx is passed as both width and height.
    struct Case {
        const char* name;
        const char* file;
        UINT type;
        int cx;
        DWORD code;
        const char* why;
    } cases[] = {
        {"missing file", "/no/such/file.bmp", IMAGE_BITMAP, 0, ERROR_FILE_NOT_FOUND, "cannot open the file"},
        {"a file as a folder", underAFile.c_str(), IMAGE_BITMAP, 0, ERROR_PATH_NOT_FOUND, "cannot open the file"},
        {"a folder", "/tmp", IMAGE_BITMAP, 0, ERROR_ACCESS_DENIED, "not a regular file"},
        {"a named pipe without a writer", fifo.c_str(), IMAGE_BITMAP, 0, ERROR_ACCESS_DENIED, "not a regular file"},
        {"empty name", "", IMAGE_BITMAP, 0, ERROR_INVALID_PARAMETER, "no file name"},
        {"empty file", empty.c_str(), IMAGE_BITMAP, 0, ERROR_INVALID_DATA, "not a BMP, PNG or SVG file"},
        {"corrupt file", junk.c_str(), IMAGE_BITMAP, 0, ERROR_INVALID_DATA, "truncated file header"},
        {"palette cut short", cutPalette.c_str(), IMAGE_BITMAP, 0, ERROR_INVALID_DATA, "truncated palette"},
        {"a bitmap as an icon", bmp.c_str(), IMAGE_ICON, 0, ERROR_INVALID_DATA, "not an icon, cursor, PNG or SVG file"},
        {"a bitmap as a cursor", bmp.c_str(), IMAGE_CURSOR, 0, ERROR_INVALID_DATA, "not an icon, cursor, PNG or SVG file"},
        {"unknown type", bmp.c_str(), 7, 0, ERROR_INVALID_PARAMETER, "unknown image type"},
        {"negative width", bmp.c_str(), IMAGE_BITMAP, -1, ERROR_INVALID_PARAMETER, "negative size"},
        {"width past the limit", bmp.c_str(), IMAGE_BITMAP, 100000, ERROR_INVALID_PARAMETER, "size past the limits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so that a load that fails without setting an error
        // cannot pass on an old code.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadImageA(0, c.file, c.type, c.cx, c.cx, LR_LOADFROMFILE), 0u);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_EQ(LastErrorText(), c.why);
    }
    EXPECT_EQ(LoadImageA(0, nullptr, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // MAKEINTRESOURCEA packs a small number into the pointer itself. With LR_LOADFROMFILE it is no
    // file name, and reading it as a string would touch an invalid address.
    EXPECT_EQ(LoadImageA(0, MAKEINTRESOURCEA(5), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
    EXPECT_EQ(LoadImageA(host::AppInstance(), MAKEINTRESOURCEA(9999), IMAGE_BITMAP, 0, 0, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // The last error still holds the failure just above, so the ERROR_SUCCESS expected below shows
    // that a successful load clears it.
    const HBITMAP ok = LoadImageA(0, bmp.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    EXPECT_NE(ok, 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a load that works leaves no old reason";
    DeleteObject(ok);
}

// A file's bytes with a little-endian value written over them at `at`.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value,
                                  int width = 4) {
    // The lowest byte goes first: 99 at width 4 is written as 63 00 00 00 in hex, and 3 at width 2
    // as 03 00. The bytes were taken by value, so the caller's file stays whole and calls can be
    // nested. The value must end inside the file.
    for (int i = 0; i < width; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    return bytes;
}

// An icon file of a 16 x 16 entry (1) and a 32 x 32 entry (2); `EntryStart` finds each
// entry's DIB header through the directory.
std::vector<std::uint8_t> TwoEntryIcon() {
    // A single colour with full alpha and an empty mask, so one pair of buffers, sized for the
    // larger picture, serves both entries.
    const std::vector<std::uint32_t> colour(32 * 32, 0xFF336699);
    const std::vector<std::uint8_t> mask(32 * 32, 0);
    const IconImage images[] = {{16, 16, colour.data(), mask.data(), 0, 0},
                                {32, 32, colour.data(), mask.data(), 0, 0}};
    return EncodeIconFile(false, images);
}
std::size_t EntryStart(const std::vector<std::uint8_t>& icon, unsigned number) {
    // Numbers count from 1, as the reasons in the error text do. After the 6-byte directory header
    // come entries of 16 bytes with the offset at their byte 12: entry 1 has it at 18, entry 2 at
    // 34. Three of its four bytes are read, enough for files below 16 MiB.
    const std::size_t at = 6 + 16 * (number - 1) + 12;  // dwImageOffset
    return std::size_t(icon[at]) | std::size_t(icon[at + 1]) << 8 | std::size_t(icon[at + 2]) << 16;
}

// The reason in words names the entry of an icon file it concerns and the value that
// broke the rule, so that a user can tell which picture of a file is damaged and how.
TEST_F(LoadImageTest, ReasonsNameTheEntryAndTheOffendingValue) {
    const std::vector<std::uint8_t> bmp = EncodeBmp(3, 2, kStrip.data(), 8, kGreys);
    const std::vector<std::uint8_t> icon = TwoEntryIcon();
    // Offsets of the two DIB headers. Adding 14 to one of them reaches its bit count, a two-byte
    // field, and adding nothing reaches the header size.
    const std::size_t first = EntryStart(icon, 1), second = EntryStart(icon, 2);
    // Both entries pass the directory; the 32 x 32 one, tried first for 32, fails first.
    const std::vector<std::uint8_t> badDepths = Patched(Patched(icon, second + 14, 3, 2), first + 14, 5, 2);
    std::vector<std::uint8_t> nothingInside = icon;
    // Cut where the first picture would begin: the directory is whole, but both of its offsets now
    // point at or past the end of the file.
    nothingInside.resize(first);
    std::vector<std::uint8_t> firstBrokenAndCut = Patched(icon, first, 99);
    // Entry 1 keeps its data but has an impossible header size; entry 2 is left with 8 bytes of
    // its header. Neither can load, and entry 1's reason is the one to report even though 32 x 32
    // is asked for.
    firstBrokenAndCut.resize(second + 8);
    // A directory that lists 5 entries where the file holds the first one's picture.
    std::vector<std::uint8_t> oneOfFive = TwoEntryIcon();
    oneOfFive.resize(second);
    // Removes the second directory entry, which moves the first picture 16 bytes down, from 38 to
    // 22. The next line writes 5 as the count at byte 4 and the new offset, 22, at byte 18. Five
    // entries would need 6 + 80 bytes, while the picture already starts after one.
    oneOfFive.erase(oneOfFive.begin() + 6 + 16, oneOfFive.begin() + 6 + 32);
    oneOfFive = Patched(Patched(oneOfFive, 4, 5, 2), 6 + 12, 6 + 16);
    // PNG files: libpng's own words, and a size said with its limits.
    const std::vector<std::uint8_t> png = EncodePng(3, 2, std::vector<std::uint32_t>(6, 0xFF336699u), PngForm::Rgba8);
    // The header chunk starts at byte 8, with the width at 16 to 19, the height at 20 to 23, the
    // bit depth at 24, the colour type at 25, the interlace method at 28 and the CRC at 29 to 32.
    // With fixCrc the sum is made right again, so the changed value is what gets refused; without
    // it the mismatch itself is tested.
    const auto pngWith = [&](std::size_t at, std::uint8_t value, bool fixCrc) {
        std::vector<std::uint8_t> p = png;
        p[at] = value;
        if (fixCrc) FixPngCrc(p, 8);
        return p;
    };
    // An icon file of one entry, that picture.
    const auto iconOf = [](const std::vector<std::uint8_t>& picture) {
        // Only the lowest byte of the entry's size field is filled in, so the picture must be
        // under 256 bytes. The 22 near the end of the head is the picture's offset: 6 bytes of
        // directory header and one entry of 16.
        const auto size = std::uint8_t(picture.size());  // a small picture
        const std::uint8_t head[22] = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, size, 0, 0, 0, 22, 0, 0, 0};
        std::vector<std::uint8_t> file(sizeof head + picture.size());
        std::copy(std::begin(head), std::end(head), file.begin());
        std::copy(picture.begin(), picture.end(), file.begin() + sizeof head);
        return file;
    };
    const std::size_t idat = PngChunkAt(png, "IDAT");
    std::vector<std::uint8_t> pngCut = png;
    // Leaves the header chunk whole and cuts within the image data, so the decoder starts well and
    // then runs out of bytes.
    pngCut.resize(idat + 12);
    // A PNG ends with a 12-byte IEND chunk, so the byte 13 from the end is the last of the IDAT
    // chunk's CRC. A file of 31 bytes stops after two of the four CRC bytes of the header. For the
    // wide picture, byte 18 becomes 0x9C while byte 19 keeps its 3, which gives 0x9C03.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        UINT type;
        const char* want;
    } cases[] = {
        {"header size 99", Patched(bmp, 14, 99), IMAGE_BITMAP, "unknown header size 99"},
        {"compression 7", Patched(bmp, 14 + 16, 7), IMAGE_BITMAP, "unsupported compression 7"},
        {"index past a palette of 5", Patched(bmp, 14 + 40 + 5 * 4, 200, 1), IMAGE_BITMAP,
         "palette index out of range: 200"},
        {"2 planes", Patched(bmp, 14 + 12, 2, 2), IMAGE_BITMAP, "planes must be 1, not 2"},
        {"the entry tried first", badDepths, IMAGE_ICON, "entry 2: bad bit count 3"},
        {"no entry inside the file", nothingInside, IMAGE_ICON, "entry 1: outside the file"},
        {"every entry broken: the first one's reason", firstBrokenAndCut, IMAGE_ICON,
         "entry 1: unknown header size 99"},
        {"a reason without a value", std::vector<std::uint8_t>(bmp.begin(), bmp.begin() + 14 + 40 + 8),
         IMAGE_BITMAP, "truncated palette"},
        {"a count of 5 entries in a file of 1", oneOfFive, IMAGE_ICON,
         "icon directory lists more entries than the file holds: 5 listed, room for 1"},
        {"PNG header CRC", pngWith(29, png[29] ^ 1, false), IMAGE_BITMAP, "IHDR: CRC error"},
        {"PNG data CRC", pngWith(png.size() - 13, png[png.size() - 13] ^ 1, false), IMAGE_BITMAP,
         "IDAT: CRC error"},
        {"PNG cut short", pngCut, IMAGE_BITMAP, "truncated PNG"},
        {"PNG cut inside its header's CRC", std::vector<std::uint8_t>(png.begin(), png.begin() + 31), IMAGE_BITMAP,
         "truncated PNG"},
        {"PNG of depth 3", pngWith(24, 3, true), IMAGE_BITMAP, "bad PNG bit depth for RGBA (8 or 16): 3"},
        {"PNG of colour type 5", pngWith(25, 5, true), IMAGE_BITMAP, "bad PNG colour type 5"},
        {"PNG 0 wide", pngWith(19, 0, true), IMAGE_BITMAP, "bad PNG size: 0 x 2"},
        {"PNG interlace method 2", pngWith(28, 2, true), IMAGE_BITMAP, "bad PNG interlace method 2"},
        {"PNG 40000 wide", pngWith(18, 0x9C, true) /* 0x9C03 = 39939 */, IMAGE_BITMAP,
         "image too large (at most 32768 a side and 67108864 pixels): 39939 x 2"},
        {"icon of a PNG 40000 wide", iconOf(pngWith(18, 0x9C, true)), IMAGE_ICON,
         "entry 1: image too large (at most 32768 a side and 67108864 pixels): 39939 x 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asks for 32 x 32 in each case. For the icons this decides which entry is tried first;
        // the bitmaps fail in decoding, so the size plays no part in their reasons.
        EXPECT_EQ(LoadImageFromMemory(c.file.data(), c.file.size(), c.type, 32, 32, 0), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        EXPECT_EQ(LastErrorText(), c.want);
    }
}

// The same two pictures as an icon or a cursor file. The hot spots, (4, 6) and (8, 12), are in
// proportion to the sizes 16 and 32, which the cursor test relies on.
std::vector<std::uint8_t> TwoSizeIconFile(bool cursor) {
    std::vector<std::uint32_t> rgb16, rgb32;
    std::vector<std::uint8_t> mask16, mask32;
    IconPattern(16, 16, rgb16, mask16);
    IconPattern(32, 32, rgb32, mask32);
    // An IconImage only points at its pixels and mask, so the four vectors must live until
    // EncodeIconFile has returned.
    const IconImage images[] = {{16, 16, rgb16.data(), mask16.data(), 4, 6},
                                {32, 32, rgb32.data(), mask32.data(), 8, 12}};
    return EncodeIconFile(cursor, images);  // alpha 0 throughout: the masks decide
}

TEST_F(LoadImageTest, IconSizeComesFromTheFileOrTheCaller) {
    const std::string path = Write("two.ico", TwoSizeIconFile(false));
    // A side of 0 means the file's own size, unless LR_DEFAULTSIZE is given; then each missing
    // side becomes 32 by itself. So 16 by 0 with that flag gives 16 x 32, and not a square.
    struct Case {
        const char* name;
        int cx, cy;
        UINT flags;
        int wantW, wantH;
    } cases[] = {
        {"own size: the first entry", 0, 0, 0, 16, 16},
        {"exact entry", 32, 32, 0, 32, 32},
        {"fitted from the closest", 24, 20, 0, 24, 20},
        {"default size", 0, 0, LR_DEFAULTSIZE, 32, 32},
        {"default size for the missing side", 16, 0, LR_DEFAULTSIZE, 16, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HICON icon = LoadImageA(0, path.c_str(), IMAGE_ICON, c.cx, c.cy, LR_LOADFROMFILE | c.flags);
        ASSERT_NE(icon, 0u);
        int w = 0, h = 0;
        EXPECT_TRUE(IconSize(icon, &w, &h));
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        // Must come before DestroyIcon. The refused call has to leave the icon alive, or the
        // DestroyIcon that follows would fail.
        EXPECT_EQ(DestroyCursor(icon), 0) << "an icon, not a cursor";
        EXPECT_NE(DestroyIcon(icon), 0);
    }
}

TEST_F(LoadImageTest, IconKeepsItsPixelsAndMask) {
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> mask;
    // A width of 5 is not a multiple of 8, so each mask row fills part of a byte and is padded to
    // four bytes in the file. A wrong stride or bit order would show in the comparison of the
    // masks.
    IconPattern(5, 3, rgb, mask);
    std::vector<std::uint32_t> bgra = rgb;
    const IconImage image{5, 3, bgra.data(), mask.data(), 0, 0};  // alpha 0: the mask decides
    const std::string path = Write("small.ico", EncodeIconFile(false, std::span(&image, 1)));
    const HICON icon = LoadImageA(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
    IconPixels got;
    ASSERT_TRUE(ReadIcon(icon, got));
    EXPECT_EQ(got.rgb, rgb);
    EXPECT_EQ(got.mask, mask);
    DestroyIcon(icon);
}

TEST_F(LoadImageTest, CursorHotSpotComesFromTheFileAndScalesWithIt) {
    const std::string path = Write("two.cur", TwoSizeIconFile(true));
    struct Case {
        int cx;
        int wantX, wantY;
    } cases[] = {{0, 4, 6}, {32, 8, 12}, {64, 16, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx);
        const HCURSOR cursor = LoadImageA(0, path.c_str(), IMAGE_CURSOR, c.cx, c.cx, LR_LOADFROMFILE);
        IconPixels got;
        ASSERT_TRUE(ReadIcon(cursor, got));
        EXPECT_TRUE(got.cursor);
        EXPECT_EQ(got.hotX, c.wantX);
        EXPECT_EQ(got.hotY, c.wantY);
        EXPECT_NE(DestroyCursor(cursor), 0);
    }
}

TEST_F(LoadImageTest, ResourcesLoadByNumber) {
    // Static, because registration is given only a pointer and a size, and nothing here takes the
    // resources out again. The bytes must stay where they are after the test has returned.
    static const std::vector<std::uint8_t> bmpFile = EncodeBmp(3, 2, kStrip.data(), 4, kGreys);
    // A bitmap resource is normally a DIB without the 14-byte file header. Number 9101 has that
    // form and 9102 is the whole file; both have to load to the same pixels.
    static const std::vector<std::uint8_t> dib(bmpFile.begin() + 14, bmpFile.end());
    static const std::vector<std::uint8_t> ico = TwoSizeIconFile(false);
    const HINSTANCE inst = host::AppInstance();
    RegisterResource(inst, RT_BITMAP, 9101, dib.data(), dib.size());
    RegisterResource(inst, RT_BITMAP, 9102, bmpFile.data(), bmpFile.size());
    RegisterResource(inst, RT_GROUP_ICON, 9103, ico.data(), ico.size());
    for (UINT id : {9101u, 9102u}) {
        SCOPED_TRACE(id);
        const HBITMAP bmp = LoadImageA(inst, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0);
        ASSERT_NE(bmp, 0u);
        EXPECT_EQ(Rgb(Pixels(bmp).bgra), Rgb(kStrip));
        DeleteObject(bmp);
    }
    const HICON icon = LoadImageA(inst, MAKEINTRESOURCEA(9103), IMAGE_ICON, 24, 24, 0);
    int w = 0, h = 0;
    EXPECT_TRUE(IconSize(icon, &w, &h));
    EXPECT_EQ(w, 24);
    DestroyIcon(icon);
    // Three ways to find nothing: a number not registered, a number registered as an icon group
    // but asked for as a bitmap, and a name in place of a number.
    EXPECT_EQ(LoadImageA(inst, MAKEINTRESOURCEA(9199), IMAGE_BITMAP, 0, 0, 0), 0u);
    EXPECT_EQ(LoadImageA(inst, MAKEINTRESOURCEA(9103), IMAGE_BITMAP, 0, 0, 0), 0u);
    EXPECT_EQ(LoadImageA(inst, "named", IMAGE_BITMAP, 0, 0, 0), 0u);
}

TEST_F(LoadImageTest, ModuleZeroGivesThePredefinedImages) {
    struct Case {
        UINT id;
        UINT type;
    } cases[] = {{IDI_APPLICATION, IMAGE_ICON}, {IDI_ERROR, IMAGE_ICON},
                 {IDI_QUESTION, IMAGE_ICON},    {IDI_WARNING, IMAGE_ICON},
                 {IDI_INFORMATION, IMAGE_ICON}, {IDC_ARROW, IMAGE_CURSOR}};
    std::vector<std::vector<std::uint32_t>> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const HICON h = LoadImageA(0, MAKEINTRESOURCEA(c.id), c.type, 0, 0, LR_COPYRETURNORG);
        IconPixels px;
        ASSERT_TRUE(ReadIcon(h, px));
        EXPECT_EQ(px.width, 32);
        EXPECT_EQ(px.height, 32);
        EXPECT_EQ(px.cursor, c.type == IMAGE_CURSOR);
        // Compares with each image met before it, so two numbers that share one picture are caught
        // wherever they stand in the list.
        for (const auto& other : seen) EXPECT_NE(px.rgb, other) << "each looks different";
        seen.push_back(px.rgb);
        if (c.type == IMAGE_CURSOR) {
            EXPECT_EQ(px.hotX, 0);
            EXPECT_EQ(px.hotY, 0);
            DestroyCursor(h);
        } else {
            DestroyIcon(h);
        }
    }
    const HICON small = LoadImageA(0, MAKEINTRESOURCEA(IDI_ERROR), IMAGE_ICON, 16, 16, LR_COPYRETURNORG);
    int w = 0, h = 0;
    EXPECT_TRUE(IconSize(small, &w, &h));
    EXPECT_EQ(w, 16);
    DestroyIcon(small);
    // A number without a predefined image fails, and so does the number of an icon asked for as a
    // bitmap or as a cursor: number and type have to fit together.
    EXPECT_EQ(LoadImageA(0, MAKEINTRESOURCEA(32600), IMAGE_ICON, 0, 0, LR_COPYRETURNORG), 0u);
    EXPECT_EQ(LoadImageA(0, MAKEINTRESOURCEA(IDI_ERROR), IMAGE_BITMAP, 0, 0, LR_COPYRETURNORG), 0u);
    EXPECT_EQ(LoadImageA(0, MAKEINTRESOURCEA(IDI_ERROR), IMAGE_CURSOR, 0, 0, LR_COPYRETURNORG), 0u);
}

TEST_F(LoadImageTest, MemoryLoadsAsTheSameFileWould) {
    const auto bytes = EncodeBmp(3, 2, kStrip.data(), 8, kGreys);
    const HBITMAP bmp = LoadImageFromMemory(bytes.data(), bytes.size(), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(bmp, 0u);
    EXPECT_EQ(Rgb(Pixels(bmp).bgra), Rgb(kStrip));
    DeleteObject(bmp);
    EXPECT_EQ(LoadImageFromMemory(nullptr, 0, IMAGE_BITMAP, 0, 0, 0), 0u);
}

// An uncompressed BMP file's rows are read from it a band at a time as the decoder asks for
// them (bottom-up files from the last band back): such a file loads to the same bitmap as
// its bytes in memory, which are decoded whole, over bands of every kind - several, one
// cut short at the end, one row wider than a band - and for each way the rows are stored.
TEST_F(LoadImageTest, FilesReadByBandsLoadAsTheirBytesInMemory) {
    // A bottom-up file's rows stored top down instead, its height negated.
    auto topDown = [](std::vector<std::uint8_t> file, int height) {
        const std::size_t offBits = file[10] | file[11] << 8 | file[12] << 16 | std::size_t(file[13]) << 24;
        // The rows are taken to run to the end of the file, so the bytes after the offset divided
        // by the height give the row length with its padding. For 24 bits and 700 pixels that is
        // 2100 bytes.
        const std::size_t stride = (file.size() - offBits) / std::size_t(height);
        // Read from a copy, because the rows are written back in reverse order into the same
        // place; without it the second half would copy rows already overwritten.
        std::vector<std::uint8_t> rows(file.begin() + std::ptrdiff_t(offBits), file.end());
        for (int y = 0; y < height; ++y)
            std::copy_n(rows.begin() + std::ptrdiff_t(stride * std::size_t(height - 1 - y)), stride,
                        file.begin() + std::ptrdiff_t(offBits + stride * std::size_t(y)));
        // The height field is at byte 22, and its sign tells the row order. For 200 rows the
        // negated value is 0xFFFFFF38, written lowest byte first.
        const std::uint32_t negative = std::uint32_t(-height);
        for (int i = 0; i < 4; ++i) file[22 + std::size_t(i)] = std::uint8_t(negative >> (8 * i));
        return file;
    };
    // A gap of unused bytes between the palette and the rows, which bfOffBits skips.
    auto gap = [](std::vector<std::uint8_t> file) {
        const std::size_t offBits = file[10] | file[11] << 8 | file[12] << 16 | std::size_t(file[13]) << 24;
        file.insert(file.begin() + std::ptrdiff_t(offBits), 100, 0xEE);
        // Moves the offset along with the rows. The two lower bytes are enough as long as the new
        // offset stays below 65536, which headers, a small palette and 100 bytes do.
        file[10] = std::uint8_t(offBits + 100);
        file[11] = std::uint8_t((offBits + 100) >> 8);
        return file;
    };
    auto picture = [](int width, int height) {
        std::vector<std::uint32_t> px(std::size_t(width) * std::size_t(height));
        // The i / 13 term shifts the pattern along, so neighbouring rows of the wide pictures
        // differ and a row read from the wrong place shows up. Only colours of kGreys are used, so
        // files with a colour table hold them exactly.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = kGreys[(i * 7 + i / 13) % kGreys.size()] | 0xFF000000;
        return px;
    };
    // The widths also vary the padding within a row. At 1 bit, 3001 pixels take 376 bytes with 7
    // bits unused; at 4 bits, 999 pixels take 500 bytes with half a byte unused.
    struct Case {
        const char* name;
        int width, height, bpp;
        bool topDown, gap;
        UINT flags;
    } cases[] = {
        {"24 bits, bands of 62 rows and a short last one", 700, 200, 24, false, false, 0},
        {"24 bits top-down", 700, 200, 24, true, false, 0},
        {"8 bits as a DIB section (indices)", 1000, 300, 8, false, false, LR_CREATEDIBSECTION},
        {"8 bits top-down as a DIB section", 1000, 300, 8, true, false, LR_CREATEDIBSECTION},
        {"4 bits", 999, 400, 4, false, false, 0},
        {"1 bit with a gap before the rows", 3001, 500, 1, false, true, 0},
        {"16 bits", 640, 240, 16, false, false, LR_CREATEDIBSECTION},
        {"32 bits, one row a band", 32768, 3, 32, false, false, LR_CREATEDIBSECTION},
        {"24 bits, a row wider than a band", 32768, 2, 24, true, false, 0},
        {"a file smaller than a band, read at once", 3, 2, 24, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = EncodeBmp(c.width, c.height, picture(c.width, c.height).data(), c.bpp, kGreys);
        if (c.topDown) file = topDown(std::move(file), c.height);
        if (c.gap) file = gap(std::move(file));
        const std::string path = Write("bands.bmp", file);
        const HBITMAP fromFile = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | c.flags);
        const HBITMAP fromMemory = LoadImageFromMemory(file.data(), file.size(), IMAGE_BITMAP, 0, 0, c.flags);
        // The error text is printed with the failure, because a load by bands can fail for a
        // reason that the load from memory does not have.
        ASSERT_NE(fromFile, 0u) << LastErrorText();
        ASSERT_NE(fromMemory, 0u) << LastErrorText();
        const BitmapPixels a = Pixels(fromFile), b = Pixels(fromMemory);
        EXPECT_EQ(a.bitsPerPixel, b.bitsPerPixel);
        EXPECT_TRUE(a.bgra == b.bgra);
        if (c.bpp != 1 && c.bpp != 16) {  // one bit holds two of the colours, 5-5-5 rounds them
            EXPECT_EQ(Rgb(a.bgra), Rgb(picture(c.width, c.height)));
        }
        DeleteObject(fromFile);
        DeleteObject(fromMemory);
        // Rows cut short: refused before any is read, as the bytes in memory are.
        file.resize(file.size() - 1);
        const std::string cut = Write("cut.bmp", file);
        EXPECT_EQ(LoadImageA(0, cut.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | c.flags), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
        EXPECT_EQ(LastErrorText(), "truncated pixel data");
    }
}

// 8-bit RGBA, the form list files and most writers use, decodes exactly whatever each
// row's filter, however the image data is cut into chunks, with other chunks around it,
// and with rows wider than the first row's zeros are kept for.
TEST_F(LoadImageTest, RgbaPngsDecodeExactlyInEveryLayout) {
    const auto noise = [](int width, int height) {
        std::vector<std::uint32_t> px(std::size_t(width) * std::size_t(height));
        // A fixed seed gives the same picture on each run. The low bits of such a generator repeat
        // after a short cycle, so higher bits are folded into them. The alpha is noise too, which
        // shows that colours come through unchanged whatever their alpha.
        std::uint32_t seed = 12345;
        for (std::uint32_t& p : px) {
            seed = seed * 1103515245u + 12345u;
            p = seed ^ (seed >> 13);
        }
        return px;
    };
    const std::vector<std::uint32_t> small = noise(7, 5), wide = noise(1500, 3);
    const std::vector<std::uint8_t> text = {'k', 0, 't', 'e', 'x', 't'};
    // The pixels are held by reference, so small and wide must outlive the cases. The width is
    // kept beside them to check the decoded size.
    struct Case {
        const char* name;
        const std::vector<std::uint32_t>& pixels;
        int width;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"filter none", small, 7, EncodePng(7, 5, small, PngForm::Rgba8, false, 0)},
        {"filter sub", small, 7, EncodePng(7, 5, small, PngForm::Rgba8, false, 1)},
        {"filter up", small, 7, EncodePng(7, 5, small, PngForm::Rgba8, false, 2)},
        {"filter average", small, 7, EncodePng(7, 5, small, PngForm::Rgba8, false, 3)},
        {"filter Paeth", small, 7, EncodePng(7, 5, small, PngForm::Rgba8, false, 4)},
        {"image data in chunks of 16 bytes", small, 7, EncodePng(7, 5, small, PngForm::Rgba8, false, -1, 16)},
        {"text chunks before the image data", small, 7,
         WithPngChunks(EncodePng(7, 5, small, PngForm::Rgba8), "tEXt", text, 3)},
        {"rows of 6000 bytes, Paeth", wide, 1500, EncodePng(1500, 3, wide, PngForm::Rgba8, false, 4)},
        {"rows of 6000 bytes, up", wide, 1500, EncodePng(1500, 3, wide, PngForm::Rgba8, false, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the decoder directly, so a failure here is one of decoding and not of making a
        // bitmap or fitting it to the screen.
        const Result<DecodedImage> image = DecodePng(c.file);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, c.width);
        EXPECT_TRUE(image->hasAlpha);
        // Given both ends of both ranges, the comparison also fails when the number of pixels
        // differs.
        EXPECT_TRUE(std::equal(image->bgra.begin(), image->bgra.end(), c.pixels.begin(), c.pixels.end()));
    }
}

// PNG files load by their signature, whatever their name: as bitmaps (32 bits with their
// alpha, or as a 24-bit file without it) and as icons with a mask from alpha 0.
TEST_F(LoadImageTest, PngFilesLoadInEveryForm) {
    // Greys, so that every form holds them; alpha 0, 255 and between.
    std::vector<std::uint32_t> source;
    // The alpha goes round 0, 255 and 128, and the grey rises by 17. Pixel 2 is 0x80222222 and
    // pixel 4 is 0xFF444444. All 15 greys are different, so a swapped or shifted pixel cannot go
    // unnoticed.
    for (std::uint32_t i = 0; i < 15; ++i)
        source.push_back((i % 3 == 0 ? 0u : i % 3 == 1 ? 0xFFu : 0x80u) << 24 | (i * 17) * 0x010101u);
    struct Case {
        const char* name;
        PngForm form;
        bool interlaced;
        bool alpha;
    } cases[] = {
        {"RGBA", PngForm::Rgba8, false, true},
        {"RGB", PngForm::Rgb8, false, false},
        {"grey", PngForm::Grey8, false, false},
        {"grey with alpha", PngForm::GreyAlpha8, false, true},
        {"palette", PngForm::Palette8, false, false},
        {"palette with tRNS", PngForm::PaletteTrns, false, true},
        {"16-bit RGBA", PngForm::Rgba16, false, true},
        {"16-bit grey", PngForm::Grey16, false, false},
        {"interlaced RGBA", PngForm::Rgba8, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen::SetBitsPerPixel(32);
        std::vector<std::uint32_t> want = source;
        // A form without alpha is expected to come back with a top byte of 0, not 0xFF.
        for (std::uint32_t& px : want) px = c.alpha ? px : px & 0xFFFFFF;
        const std::string path = Write("favicon.ico", EncodePng(5, 3, source, c.form, c.interlaced));
        for (UINT flags : {0u, UINT(LR_CREATEDIBSECTION)}) {
            const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags);
            ASSERT_NE(bmp, 0u) << LastErrorText();
            const BitmapPixels px = Pixels(bmp);
            // Only a DIB section of a picture without alpha is 24 bits deep. With alpha the fourth
            // byte is needed, and without the flag the screen's 32 bits decide.
            EXPECT_EQ(px.bitsPerPixel, flags && !c.alpha ? 24 : 32);
            EXPECT_EQ(px.bgra, want);
            DeleteObject(bmp);
        }
        const HICON icon = LoadImageA(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
        IconPixels got;
        ASSERT_TRUE(ReadIcon(icon, got));
        EXPECT_EQ(got.width, 5);
        EXPECT_EQ(Rgb(got.rgb), Rgb(want));
        // The mask is set only where the alpha is exactly 0; pixels at 128 stay part of the
        // picture. Forms without alpha mask nothing, although their expected top byte is 0 as
        // well.
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(got.mask[i], c.alpha && (want[i] >> 24) == 0) << i;
        DestroyIcon(icon);
    }
    // Fitted as icons are, and at the screen's depth below 32 bits without alpha.
    const std::string path = Write("strip.png", EncodePng(5, 3, source, PngForm::Rgba8));
    const HICON fitted = LoadImageA(0, path.c_str(), IMAGE_CURSOR, 10, 6, LR_LOADFROMFILE);
    int w = 0, h = 0;
    EXPECT_TRUE(IconSize(fitted, &w, &h));
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
    DestroyCursor(fitted);
    // At 24 bits there is no room for the alpha, so the same file must now come back as plain
    // colours.
    screen::SetBitsPerPixel(24);
    const HBITMAP at24 = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    EXPECT_EQ(Pixels(at24).bitsPerPixel, 24);
    EXPECT_EQ(Pixels(at24).bgra, Rgb(source));
    DeleteObject(at24);
}

// An icon with a damaged entry loads from the others, at its own size and fitted; an
// entry whose data breaks off after a sound header is passed over as well.
TEST_F(LoadImageTest, IconsLoadFromTheirUsableEntries) {
    std::vector<std::uint32_t> rgb16, rgb48;
    std::vector<std::uint8_t> mask16, mask48;
    IconPattern(16, 16, rgb16, mask16);
    IconPattern(48, 48, rgb48, mask48);
    const IconImage images[] = {{48, 48, rgb48.data(), mask48.data(), 0, 0},
                                {16, 16, rgb16.data(), mask16.data(), 0, 0}};
    const std::vector<std::uint8_t> file = EncodeIconFile(false, images);
    // The offset of the first picture, from byte 12 of its directory entry, which begins at byte
    // 6. Its two lower bytes suffice, as two directory entries put the picture at 38.
    const std::size_t first = std::size_t(file[18]) | std::size_t(file[19]) << 8;
    std::vector<std::uint8_t> badHeader = file;
    badHeader[first] = 99;
    std::vector<std::uint8_t> cutPixels = file;  // the 48 x 48 entry keeps only its header
    // Bytes 14 and 15 are the low half of the entry's size field. Setting it to 40 leaves room for
    // the DIB header alone, while the offset and the header stay valid.
    cutPixels[14] = 40;
    cutPixels[15] = 0;
    for (const auto& [name, bytes] : {std::pair{"header size 99", badHeader}, std::pair{"pixels cut off", cutPixels}}) {
        SCOPED_TRACE(name);
        const std::string path = Write("damaged.ico", bytes);
        // At 0 the first usable entry gives its own size, 16, although the damaged one stands
        // before it. At 48 the 16 x 16 picture is enlarged, since the entry that would match is
        // the damaged one.
        for (int side : {0, 48}) {
            const HICON icon = LoadImageA(0, path.c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE);
            IconPixels got;
            ASSERT_TRUE(ReadIcon(icon, got)) << LastErrorText();
            EXPECT_EQ(got.width, side ? side : 16);
            // An enlarged picture has no reference pixels here, so only the unscaled one is
            // compared in full.
            if (!side) {
                EXPECT_EQ(got.rgb, rgb16);
            }
            DestroyIcon(icon);
        }
    }
}

// 16-bit bit fields with an alpha mask keep it in a DIB section, which becomes 32 bits.
TEST_F(LoadImageTest, SixteenBitAlphaSurvivesADibSection) {
    struct Case {
        const char* name;
        std::uint32_t r, g, b, a;
        std::uint16_t pixel;
        std::uint32_t want;
    } cases[] = {
        {"4-4-4-4 half transparent", 0x0F00, 0x00F0, 0x000F, 0xF000, 0x8F00, 0x88FF0000},
        {"5-5-5-1 opaque", 0x7C00, 0x03E0, 0x001F, 0x8000, 0x83E0, 0xFF00FF00},
        {"5-5-5-1 transparent", 0x7C00, 0x03E0, 0x001F, 0x8000, 0x001F, 0x000000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b;
        // A 14-byte file header followed by a 56-byte info header, which holds the four masks
        // itself; that is why the pixels start at 70. Compression 3 means bit fields.
        b.u16(0x4D42).u32(0).u32(0).u32(14 + 56);
        b.u32(56).u32(1).u32(1).u16(1).u16(16).u32(3).u32(0).u32(0).u32(0).u32(0).u32(0);
        // The zero after the pixel pads the row of 2 bytes to the 4 that BMP rows are aligned to.
        b.u32(c.r).u32(c.g).u32(c.b).u32(c.a).u16(c.pixel).u16(0);
        const std::string path = Write("alpha16.bmp", b.take());
        const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        ASSERT_NE(bmp, 0u) << LastErrorText();
        EXPECT_EQ(Pixels(bmp).bitsPerPixel, 32);
        EXPECT_EQ(Pixels(bmp).bgra[0], c.want);
        DeleteObject(bmp);
    }
}

// A DIB section of a 16-bit file keeps 16 bits (5-5-5) wherever 5-5-5 holds its colours,
// as every 5-5-5 file's do; the levels come back as the file had them. Colours that need
// more (a 5-6-5 green of an odd level) keep 24 bits.
TEST_F(LoadImageTest, SixteenBitFilesKeepSixteenBitsWhere555HoldsThem) {
    struct Case {
        const char* name;
        std::uint32_t r, g, b;  // masks; 0 for BI_RGB
        std::uint16_t first, second;
        int wantBpp;
        std::uint32_t want;  // the two 5-5-5 words at 16 bits; the first pixel's colour at 24
    } cases[] = {
        {"5-5-5, levels 3 and 30", 0, 0, 0, 0x0C63, 0x7BDE, 16, 0x7BDE0C63},
        {"5-5-5 bit fields, every level of red", 0x7C00, 0x03E0, 0x001F, 0x0401, 0x7C1F, 16, 0x7C1F0401},
        {"5-6-5, greens 0 and 63 only", 0xF800, 0x07E0, 0x001F, 0x001F, 0x07E0, 16, 0x03E0001F},
        {"5-6-5, an odd green", 0xF800, 0x07E0, 0x001F, 0x0020, 0x0000, 24, 0x000400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b;
        // With bit fields the three masks follow the 40-byte header as 12 more bytes, and the
        // pixel offset has to count them. Without them, 16 bits mean 5-5-5.
        const bool fields = c.r != 0;
        b.u16(0x4D42).u32(0).u32(0).u32(14 + 40 + (fields ? 12 : 0));
        InfoHeader(b, 2, 1, 16, fields ? 3 : 0);
        if (fields) b.u32(c.r).u32(c.g).u32(c.b);
        b.u16(c.first).u16(c.second);
        const std::vector<std::uint8_t> file = b.take();
        const HBITMAP bmp = LoadImageFromMemory(file.data(), file.size(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        ASSERT_NE(bmp, 0u) << LastErrorText();
        EXPECT_EQ(Pixels(bmp).bitsPerPixel, c.wantBpp);
        // Both pixels are read as one little-endian value, so the first is the lower half: 0x0C63
        // and 0x7BDE give 0x7BDE0C63. In the 5-6-5 case green 63 of 63 becomes 31 of 31, turning
        // 0x07E0 into 0x03E0. The odd green, level 1 of 63, is about 4 of 255, hence 0x000400.
        std::uint32_t words = 0;
        if (c.wantBpp == 16) EXPECT_EQ(GetBitmapBits(bmp, 4, &words), 4);
        else words = Pixels(bmp).bgra[0];
        EXPECT_EQ(words, c.want);
        DeleteObject(bmp);
    }
}

// A 5-5-5 file reads back the same levels whichever way it is loaded: as a bitmap of the
// screen's depth, or as a DIB section that keeps its 16 bits and is read through
// GetDIBits at 32 bits. Levels 3, 7, 24 and 28 are those a widening by repeated top bits
// gives otherwise (24, 57, 198, 231).
TEST_F(LoadImageTest, A555FileReadsTheSameLevelsAsADibSection) {
    Bytes file;
    file.u16(0x4D42).u32(14 + 40 + 8).u32(0).u32(14 + 40);
    InfoHeader(file, 4, 1, 16);
    for (std::uint16_t level : {3, 7, 24, 28}) file.u16(std::uint16_t(level << 10 | level << 5 | level));
    const std::string path = Write("grey555.bmp", file.take());
    // Each level is level * 255 / 31, rounded: 3 gives 24.7 and so 25, 7 gives 58, 24 gives 197
    // and 28 gives 230. The bytes are blue, green, red and a fourth that must be 0.
    const std::vector<std::uint8_t> want = {25, 25, 25, 0, 58, 58, 58, 0, 197, 197, 197, 0, 230, 230, 230, 0};
    const HDC dc = CreateCompatibleDC(0);
    for (UINT flags : {0u, UINT(LR_CREATEDIBSECTION)}) {
        SCOPED_TRACE(flags);
        const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags);
        ASSERT_NE(bmp, 0u) << LastErrorText();
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        // Filled with 0xEE so that the zeros expected in each fourth byte have to be written by
        // GetDIBits and cannot be left over from the buffer.
        std::vector<std::uint8_t> bits(16, 0xEE);
        EXPECT_EQ(GetDIBits(dc, bmp, 0, 1, bits.data(), &info, DIB_RGB_COLORS), 1);
        EXPECT_EQ(bits, want);
        DeleteObject(bmp);
    }
    DeleteDC(dc);
}

// A 2 x 2 32-bit icon entry without its AND mask (taken from the alpha), whose top-left
// pixel is red with alpha 0, drawn at its own size and fitted to 1 x 1, where only that
// pixel is left and no alpha shows: both leave the background where it is clear.
TEST_F(LoadImageTest, AFittedIconWithAlphaLeavesTheBackgroundWhereItIsClear) {
    // The header gives a height of 4 for a picture of 2 rows, as icons count the mask rows too.
    // The entry's size of 56 covers the 40-byte header and 16 bytes of pixels, so the mask rows
    // are absent from the data.
    const std::vector<std::uint8_t> file = {
        0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 56, 0, 0, 0, 22, 0, 0, 0,                 // directory
        40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255};  // rows bottom-up
    ASSERT_EQ(file.size(), 78u);
    const COLORREF background = RGB(48, 112, 176);
    const HDC dc = CreateCompatibleDC(0);
    for (int side : {2, 1}) {
        SCOPED_TRACE(side);
        const HICON icon = LoadImageFromMemory(file.data(), file.size(), IMAGE_ICON, side, side, 0);
        ASSERT_NE(icon, 0u) << LastErrorText();
        // The background colour as a pixel value: 48, 112 and 176 are 0x30, 0x70 and 0xB0. Filling
        // the whole canvas with it means an untouched pixel reads back as the background.
        const std::vector<std::uint32_t> fill(std::size_t(side) * side, 0x3070B0u);
        const HBITMAP canvas = CreateBitmapFromBgra(side, side, 32, fill.data());
        const HGDIOBJ old = SelectObject(dc, canvas);
        EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, side, side, 0, 0, DI_NORMAL));
        EXPECT_EQ(GetPixel(dc, 0, 0), background);
        // Checks that drawing took place at all. The bottom right pixel is opaque green, so an
        // icon that draws nothing would pass the test above but not this one.
        if (side == 2) {
            EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 0));
        }
        // The canvas is taken out of the device context before it is deleted, because a bitmap
        // must not be deleted while it is selected.
        SelectObject(dc, old);
        DeleteObject(canvas);
        DestroyIcon(icon);
    }
    DeleteDC(dc);
}

// LR_LOADTRANSPARENT: the table entry of the data's first pixel (bottom left, the rows
// being bottom-up) becomes the window colour, in every pixel that uses it; with
// LR_LOADMAP3DCOLORS the greys of the other entries take the 3-D colours.
TEST_F(LoadImageTest, LoadTransparentGivesTheFirstPixelsEntryTheWindowColour) {
    // The window colour is set together with the three 3-D colours, each different, so the result
    // shows which rule changed an entry.
    const int elements[] = {COLOR_WINDOW, COLOR_3DSHADOW, COLOR_3DFACE, COLOR_3DLIGHT};
    const COLORREF values[] = {RGB(10, 20, 30), RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)};
    SetSysColors(4, elements, values);
    const std::uint32_t window = 0x0A141E, face = 0x040506;
    // 3 x 2: top row black, grey, silver; bottom row silver, red, black.
    const std::vector<std::uint32_t> px = {0xFF000000, 0xFF808080, 0xFFC0C0C0,
                                           0xFFC0C0C0, 0xFFFF0000, 0xFF000000};
    struct Case {
        const char* name;
        int bpp;
        UINT flags;
        std::vector<std::uint32_t> want;
    } cases[] = {
        {"4 bits", 4, LR_LOADTRANSPARENT, {0, 0x808080, window, window, 0xFF0000, 0}},
        {"8 bits", 8, LR_LOADTRANSPARENT, {0, 0x808080, window, window, 0xFF0000, 0}},
        {"8 bits with 3-D colours", 8, LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS,
         {0, 0x010203, window, window, 0xFF0000, 0}},
        {"3-D colours alone", 8, LR_LOADMAP3DCOLORS, {0, 0x010203, face, face, 0xFF0000, 0}},
        {"24 bits: no table, no change", 24, LR_LOADTRANSPARENT, Rgb(px)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("t.bmp", EncodeBmp(3, 2, px.data(), c.bpp, kGreys));
        for (UINT dib : {0u, UINT(LR_CREATEDIBSECTION)}) {
            const HBITMAP bmp = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | dib | c.flags);
            ASSERT_NE(bmp, 0u);
            EXPECT_EQ(Rgb(Pixels(bmp).bgra), c.want);
            DeleteObject(bmp);
        }
    }
}

// The whole road, file to bitmap, for every good conformance file: at the screen's 32
// bits and with the file's own depth the bitmap holds the reference pixels.
TEST_F(LoadImageTest, ConformanceFilesLoadToTheirReferencePixels) {
    for (const ManifestRow& row : ReadManifest()) {
        // Tests for a name that starts with the folder: a search limited to position 0 finds it
        // there or not at all.
        if (row.file.rfind("good/", 0) != 0) continue;
        // The reference is a PNG read by the project's own decoder, so a fault in that decoder can
        // show up here as a difference in the bitmap.
        const Result<DecodedImage> want = DecodePng(ReadFileBytes(BmpDataPath(row.reference)));
        ASSERT_TRUE(want) << row.reference;
        for (UINT flags : {0u, UINT(LR_CREATEDIBSECTION)}) {
            SCOPED_TRACE(testing::Message() << row.file << (flags ? " DIB section" : ""));
            const HBITMAP bmp = LoadImageA(0, BmpDataPath(row.file).c_str(), IMAGE_BITMAP, 0, 0,
                                           LR_LOADFROMFILE | flags);
            ASSERT_NE(bmp, 0u);
            const BitmapPixels px = Pixels(bmp);
            // Deleted as soon as its pixels are copied, so a failed size check below does not also
            // set off the fixture's object count.
            DeleteObject(bmp);
            ASSERT_EQ(px.width, want->width);
            ASSERT_EQ(px.height, want->height);
            EXPECT_EQ(WorstChannelDifference(px.bgra, *want), 0);
        }
    }
}

// Inputs that once crashed the whole-load fuzz target, read as it reads them.
TEST_F(LoadImageTest, FuzzRegressionsLoadOrFailCleanly) {
    const std::filesystem::path root = std::filesystem::path(CRVN_FUZZ_REGRESSIONS) / "fuzz_load_image";
    // Without the folder the test passes and checks nothing, so a build without stored inputs
    // still runs.
    if (!std::filesystem::exists(root)) return;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        SCOPED_TRACE(entry.path().string());
        const auto bytes = ReadFileBytes(entry.path().string());
        UINT type = 0;
        // The input itself decides the type, which comes back through the pointer and picks the
        // matching release below. Whether the load succeeds is not checked: the test asks that
        // nothing crashes and that the fixture finds no objects left.
        const HANDLE32 h = LoadFuzzInput(bytes.data(), bytes.size(), &type);
        if (type == IMAGE_BITMAP) DeleteObject(h);
        else if (type == IMAGE_ICON) DestroyIcon(h);
        else DestroyCursor(h);
    }
}

}  // namespace
}  // namespace platform
