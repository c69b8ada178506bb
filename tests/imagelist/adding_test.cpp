// Adding images: from handles (with the mask colour and the insertion position), from files,
// from resources and from a picture control.
#include "imagelist_fixtures.h"

#include <corvane/platform/app.h>
#include "platform/imagefiles/bmp.h"
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/runtime_error.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;
using Strings = std::vector<std::string>;

class Adding : public ImageListTest {};

// The ten cells follow the two images already there, so the count is 2 + 10 = 12. The key "c"
// lands on image 3, and images 4 to 12 get empty keys.
TEST_F(Adding, AWideBitmapAddsOneImagePerCellAndOnlyTheFirstGetsTheKey) {
    cCRVNImageList il;
    MakeList(il, "AB", {"a", "b"});
    EXPECT_TRUE(AddLetters(il, "CDEFGHIJKL", "c"));
    EXPECT_EQ(il.ImageCount(), 12);
    EXPECT_EQ(Letters(il), "ABCDEFGHIJKL");
    EXPECT_EQ(Keys(il), (Strings{"a", "b", "c", "", "", "", "", "", "", "", "", ""}));
}

struct InsertCase {
    const char* name;
    const char* added;
    Variant vKeyAfter;
    // The error expected, then the letters and the keys in list order. Refused cases expect the
    // five images unchanged.
    Outcome outcome;
};

// The first new image takes the named position and the images from there on move up. For "XY" at
// 3, X becomes image 3, Y image 4, and C moves to 5 together with its key; Y has an empty key.
TEST_F(Adding, NewImagesTakeThePlaceOfTheImageVKeyAfterNames) {
    // Text that reads as a number is a position, so "2" inserts before image 2 and " 0 " appends,
    // spaces included. Null does not append as Missing and Empty do: it raises the same error as
    // an unknown key. Position 6 is refused for five images although it is just one past the last.
    const InsertCase cases[] = {
        {"two images before image 3", "XY", 3, {Nothing(), "ABXYCDE",
         {"a", "b", "x", "", "c", "d", "e"}}},
        {"before image 1", "X", 1, {Nothing(), "XABCDE", {"x", "a", "b", "c", "d", "e"}}},
        {"before the last image", "X", 5, {Nothing(), "ABCDXE", {"a", "b", "c", "d", "x", "e"}}},
        {"before the image keyed b", "X", "b", {Nothing(), "AXBCDE",
         {"a", "x", "b", "c", "d", "e"}}},
        {"three images before the image keyed d", "XYZ", "d", {Nothing(), "ABCXYZDE",
         {"a", "b", "c", "x", "", "", "d", "e"}}},
        {"number text", "X", "2", {Nothing(), "AXBCDE", {"a", "x", "b", "c", "d", "e"}}},
        {"missing appends", "X", Variant::Missing(), {Nothing(), "ABCDEX",
         {"a", "b", "c", "d", "e", "x"}}},
        {"0 appends", "X", 0, {Nothing(), "ABCDEX", {"a", "b", "c", "d", "e", "x"}}},
        {"empty appends", "X", Variant::Empty(), {Nothing(), "ABCDEX",
         {"a", "b", "c", "d", "e", "x"}}},
        {"text 0 appends", "X", " 0 ", {Nothing(), "ABCDEX", {"a", "b", "c", "d", "e", "x"}}},
        {"unknown key adds nothing", "X", "zz", {NoSuchImage(), "ABCDE",
         {"a", "b", "c", "d", "e"}}},
        {"position past the end adds nothing", "X", 6, {NoSuchImage(), "ABCDE",
         {"a", "b", "c", "d", "e"}}},
        {"null names no image", "X", Variant::Null(), {NoSuchImage(), "ABCDE",
         {"a", "b", "c", "d", "e"}}},
    };
    for (const InsertCase& c : cases) {
        cCRVNImageList il;
        MakeList(il, "ABCDE", {"a", "b", "c", "d", "e"});
        const Raised raised = RaisedBy([&] { AddLetters(il, c.added, "x", c.vKeyAfter); });
        ExpectOutcome(il, raised, c.outcome, c.name);
    }
}

TEST_F(Adding, AnEmptyListAppendsWhateverVKeyAfterNames) {
    cCRVNImageList il;
    MakeList(il);
    // On a list that holds images an unknown key raises an error; on an empty one the images
    // simply go in.
    EXPECT_TRUE(AddLetters(il, "AB", "a", "no such key"));
    EXPECT_EQ(Letters(il), "AB");
    EXPECT_EQ(Keys(il), (Strings{"a", ""}));
}

struct MaskCase {
    const char* name;
    COLORREF lBackColor;
    COLORREF transparent;  // the colour that shows the white surface behind
    COLORREF opaque;
};

TEST_F(Adding, MaskColourMakesItsPixelsTransparentAndMinusOneTakesTheTopLeftPixel) {
    constexpr COLORREF kRed = RGB(255, 0, 0);
    // Two 4 x 4 images: cyan at the top-left pixel and at one pixel of each, red elsewhere.
    std::vector<COLORREF> pixels(8 * 4, kRed);
    // The index is y * 8 + x: 0 and 18 are (0, 0) and (2, 2) of the first image, and 13 is (5, 1),
    // which is (1, 1) of the second. The second image has red at its own corner, so the corner
    // must be read for the whole strip and not per image.
    pixels[0] = kCyan;
    pixels[2 * 8 + 2] = kCyan;
    pixels[1 * 8 + 5] = kCyan;
    const MaskCase cases[] = {
        {"top-left pixel", cCRVNImageList::kTopLeftPixel, kCyan, kRed},
        {"given colour", kRed, kRed, kCyan},
    };
    for (const MaskCase& c : cases) {
        cCRVNImageList il;
        MakeList(il);
        const HBITMAP bmp = BitmapOf(8, 4, pixels);
        ASSERT_TRUE(il.AddFromHandle(bmp, IMAGE_BITMAP, Variant::Missing(), c.lBackColor));
        // The bitmap is deleted before the list is drawn, so the list must hold its own copy of
        // the pixels.
        DeleteObject(bmp);
        for (int image = 0; image < 2; ++image) {
            // White is neither of the bitmap's colours, so a white pixel after drawing comes from
            // the surface under a masked pixel.
            Surface surface(kCell, kCell, kWhite);
            ImageList_Draw(il.hIml(), image, surface.dc(), 0, 0, ILD_TRANSPARENT);
            for (int y = 0; y < kCell; ++y)
                for (int x = 0; x < kCell; ++x) {
                    const bool masked = pixels[y * 8 + image * kCell + x] == c.transparent;
                    EXPECT_EQ(surface.Pixel(x, y), masked ? kWhite : c.opaque)
                        << c.name << " image " << image << " at " << x << "," << y;
                }
        }
    }
}

// A bitmap that is selected into another context cannot be selected to read its corner:
// the add goes on with -1 as its mask colour, which matches no pixel, so nothing becomes
// transparent. (Only a corner that could not be read for want of a context fails the add.)
TEST_F(Adding, ABitmapSelectedElsewhereIsAddedWithMinusOneAsItsMaskColour) {
    cCRVNImageList il;
    MakeList(il);
    // One colour throughout keeps the two outcomes apart: with the corner's colour as the mask the
    // image would draw all white, with -1 it draws all cyan.
    const HBITMAP bmp = BitmapOf(kCell, kCell, std::vector<COLORREF>(kCell * kCell, kCyan));
    const HDC holder = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(holder, bmp);
    ASSERT_TRUE(il.AddFromHandle(bmp, IMAGE_BITMAP, Variant::Missing(), cCRVNImageList::kTopLeftPixel));
    // The bitmap must leave the context first: DeleteObject fails on one that is still selected.
    SelectObject(holder, old);
    DeleteDC(holder);
    DeleteObject(bmp);
    Surface surface(kCell, kCell, kWhite);
    ImageList_Draw(il.hIml(), 0, surface.dc(), 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(surface.Pixels(), std::vector<COLORREF>(kCell * kCell, kCyan));
}

TEST_F(Adding, IconsAndCursorsBringTheirOwnMask) {
    cCRVNImageList source;
    MakeList(source, "AB");
    const HICON icon = source.ItemCopyOfIcon(1);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    info.fIcon = 0;  // a cursor
    const HCURSOR cursor = CreateIconIndirect(&info);
    // GetIconInfo hands over copies of both bitmaps, which the caller must delete.
    // CreateIconIndirect has made its own copies for the cursor, so these can go now.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    cCRVNImageList il;
    MakeList(il, "C", {"c"});
    // The icon is appended, then the cursor goes in before image 1, which gives cursor A, C, icon
    // A.
    EXPECT_TRUE(il.AddFromHandle(icon, IMAGE_ICON, "icon", kMagenta));
    EXPECT_TRUE(il.AddFromHandle(cursor, IMAGE_CURSOR, "cursor", 0, 1));
    EXPECT_EQ(Letters(il), "ACA");
    EXPECT_EQ(Keys(il), (Strings{"cursor", "c", "icon"}));
    DestroyIcon(icon);
    DestroyCursor(cursor);
}

// These refusals come back as false and raise nothing, unlike an insertion place that names no
// image.
TEST_F(Adding, RefusedHandlesAndTypesAddNothing) {
    cCRVNImageList il;
    MakeList(il, "A", {"a"});
    const HBITMAP bmp = LetterStrip("B");
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"handle 0", [&] { return il.AddFromHandle(0, IMAGE_BITMAP, "x"); }},
        {"unknown type", [&] { return il.AddFromHandle(bmp, 5, "x"); }},
        {"bitmap given as an icon", [&] { return il.AddFromHandle(bmp, IMAGE_ICON, "x"); }},
    };
    for (const auto& [name, add] : cases) {
        EXPECT_FALSE(add()) << name;
        EXPECT_EQ(Letters(il), "A") << name;
        EXPECT_EQ(Keys(il), Strings{"a"}) << name;
    }
    DeleteObject(bmp);
}

TEST_F(Adding, AKeyInUseIsDroppedAndTheAddStillSucceeds) {
    cCRVNImageList il;
    MakeList(il, "AB", {"a", "b"});
    // The key "a" stays with image 1, and the new image 2 goes in with an empty key. The result is
    // still true, so it does not tell the caller that the key was refused.
    EXPECT_TRUE(AddLetters(il, "X", "a", 2));
    EXPECT_EQ(Letters(il), "AXB");
    EXPECT_EQ(Keys(il), (Strings{"a", "", "b"}));
    EXPECT_EQ(host::Err().Number, 0) << "the refusal does not reach the caller's record";
}

TEST_F(Adding, ANullKeyRaises94AfterTheImageIsInAndLeavesTheTableOneShort) {
    cCRVNImageList il;
    MakeList(il, "AB", {"a", "b"});
    // The image goes into the list before the null key raises, and the error does not take it out
    // again.
    EXPECT_EQ(RaisedBy([&] { AddLetters(il, "X", Variant::Null()); }), HostError(94));
    EXPECT_EQ(Letters(il), "ABX");
    // This check must come before KeyExists, which brings the key table up to the image count and
    // so gives image 3 its empty entry.
    EXPECT_EQ(RaisedBy([&] { il.ItemKey(3); }), HostError(9)) << "no entry for image 3 yet";
    EXPECT_FALSE(il.KeyExists("x"));  // resizes the table
    EXPECT_EQ(Keys(il), (Strings{"a", "b", ""}));
}

// The bytes of a 24-bit BMP file of letter images.
std::vector<std::uint8_t> LetterBmp(const std::string& letters) {
    const int width = static_cast<int>(letters.size()) * kCell;
    std::vector<std::uint32_t> bgra(static_cast<std::size_t>(width) * kCell);
    for (std::size_t i = 0; i < bgra.size(); ++i) {
        // i % width is the column, and dividing it by kCell gives the letter. In "PQ", i = 13 is
        // column 5, cell 1, so Q.
        const COLORREF c = LetterColour(letters[(i % width) / kCell]);
        // A COLORREF has red in its low byte and these pixels have blue there, so the two change
        // places: pure red, 0x000000FF, becomes 0xFFFF0000.
        bgra[i] = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    return platform::EncodeBmp(width, kCell, bgra.data(), 24, {});
}

// The path of a file in the temporary folder, named for the running test and this process:
// tests run in parallel processes, and two builds' runs of the same test may meet there.
std::string TempPath(const char* extension) {
    // Needs a running test, as current_test_info() is null otherwise. Two calls with the same
    // extension in one test give the same path, so a second file would overwrite the first.
    return ::testing::TempDir() + "imagelist-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + extension;
}

// A BMP file of letters in the temporary folder, removed with the object.
class LetterFile {
public:
    explicit LetterFile(const std::string& letters) : path_(TempPath(".bmp")) {
        const std::vector<std::uint8_t> bytes = LetterBmp(letters);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when the constructor returns.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~LetterFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_F(Adding, AddFromFileLoadsAddsAndFreesOnEveryPath) {
    const LetterFile file("XYZ");
    cCRVNImageList il;
    MakeList(il, "AB", {"a", "b"});

    // Success gives -1 and a refusal 0. The three images go in before B, which moves from position
    // 2 to 5.
    EXPECT_EQ(il.AddFromFile(file.path(), IMAGE_BITMAP, "x", false, kMagenta, 2), -1);
    EXPECT_EQ(Letters(il), "AXYZB");
    EXPECT_EQ(Keys(il), (Strings{"a", "x", "", "", "b"}));

    // The fixture's leak check covers each of these: the loaded bitmap is freed.
    EXPECT_EQ(RaisedBy([&] { il.AddFromFile(file.path(), IMAGE_BITMAP, "y", false, kMagenta, "zz"); }),
              NoSuchImage());
    // The null key raises after the images are in, as it does for a handle. X, Y and Z follow the
    // five images there, which makes the eight letters checked at the end.
    EXPECT_EQ(RaisedBy([&] { il.AddFromFile(file.path(), IMAGE_BITMAP, Variant::Null(), false, kMagenta); }),
              HostError(94));
    EXPECT_EQ(il.AddFromFile(file.path() + ".missing", IMAGE_BITMAP, "z"), 0);
    EXPECT_EQ(il.AddFromFile(file.path(), 5, "z"), 0) << "no such image type";
    EXPECT_EQ(Letters(il), "AXYZBXYZ") << "only the null-key add went in";
}

TEST_F(Adding, AddFromFileRefusesANameWithANulInIt) {
    const LetterFile file("X");
    cCRVNImageList il;
    MakeList(il);
    // Counting starts here so that the 0 below speaks for this add alone. LoadImageA takes a C
    // string, which ends at the first NUL, so it would see the path of the real file and load it.
    platform::ResetCallCounts();
    EXPECT_EQ(il.AddFromFile(file.path() + std::string(1, '\0') + ".other", IMAGE_BITMAP), 0);
    EXPECT_EQ(platform::CallCount("LoadImageA"), 0u);
    EXPECT_EQ(il.ImageCount(), 0);
}

TEST_F(Adding, AddFromResourceIDLoadsByNumberFromTheModule) {
    static const std::vector<std::uint8_t> bytes = LetterBmp("PQ");  // outlives the registry
    const HINSTANCE module = host::AppInstance();
    platform::RegisterResource(module, platform::RT_BITMAP, 201, bytes.data(), bytes.size());
    cCRVNImageList il;
    MakeList(il, "A", {"a"});
    EXPECT_EQ(il.AddFromResourceID(201, module, IMAGE_BITMAP, "p", false, kMagenta, 1), -1);
    EXPECT_EQ(Letters(il), "PQA");
    EXPECT_EQ(Keys(il), (Strings{"p", "", "a"}));

    EXPECT_EQ(il.AddFromResourceID(202, module, IMAGE_BITMAP, "q"), 0) << "no such resource";
    // 201 + 0x10000 is 65737, whose low 16 bits are 201. Cut to 16 bits, it would find the bitmap
    // registered above.
    EXPECT_EQ(il.AddFromResourceID(201 + 0x10000, module, IMAGE_BITMAP, "q"), 0)
        << "a number beyond 16 bits is not taken for another one";
    EXPECT_EQ(il.AddFromResourceID(-1, module, IMAGE_BITMAP, "q"), 0);
    // The resource exists this time, so it is the insertion place, 9 in a list of three, that
    // raises the error.
    EXPECT_EQ(RaisedBy([&] { il.AddFromResourceID(201, module, IMAGE_BITMAP, "q", false, kMagenta, 9); }),
              NoSuchImage());
    EXPECT_EQ(il.ImageCount(), 3);
}

TEST_F(Adding, AddFromResourceIDWithModule0TakesAPredefinedIconAtTheListsSize) {
    cCRVNImageList il;
    il.IconSizeX(24);
    il.IconSizeY(24);
    il.ColourDepth(ILC_COLOR24);
    ASSERT_TRUE(il.Create());
    EXPECT_EQ(il.AddFromResourceID(IDI_APPLICATION, 0, IMAGE_ICON, "app"), -1);
    EXPECT_EQ(Keys(il), Strings{"app"});
}

// An icon file with a 16 x 16 entry of one letter's colour, then a 24 x 24 entry of another;
// 24-bit pixels and an all-opaque mask.
std::vector<std::uint8_t> TwoSizeIcon(char small, char large) {
    struct Entry {
        int side;
        char letter;
    };
    const Entry entries[] = {{16, small}, {24, large}};
    std::vector<std::uint8_t> bytes;
    auto u8 = [&](std::uint32_t v) { bytes.push_back(BYTE(v)); };
    auto u16 = [&](std::uint32_t v) {
        // Low byte first, as icon files need: u16(0x0118) writes 0x18, then 0x01. u32 puts its low
        // half first too.
        u8(v);
        u8(v >> 8);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // A mask row has one bit per pixel and is padded to a multiple of 4 bytes. Both sides need 4
    // bytes a row: 64 in all for 16 and 96 for 24.
    auto maskBytes = [](int side) { return std::uint32_t((side + 31) / 32 * 4 * side); };
    // Header, colour and mask: 40 + 768 + 64 = 872 bytes for side 16 and 40 + 1728 + 96 = 1864 for
    // side 24. Colour rows must be multiples of 4 bytes as well; 48 and 72 are, so no padding is
    // written. A side of 18, with 54 bytes a row, would need it.
    auto imageBytes = [&](int side) { return 40 + std::uint32_t(side * side * 3) + maskBytes(side); };

    u16(0);  // directory: reserved, type icon, two entries
    u16(1);
    u16(2);
    // Image data starts after the 6-byte header and two 16-byte entries, at 38, and the second
    // image at 38 + 872 = 910. Both loops must take the entries in the same order, or the offsets
    // point at the wrong image.
    std::uint32_t offset = 6 + 2 * 16;
    for (const Entry& e : entries) {  // width, height, colours, reserved, planes, bits, size, offset
        u8(e.side);
        u8(e.side);
        u16(0);
        u16(1);
        u16(24);
        u32(imageBytes(e.side));
        u32(offset);
        offset += imageBytes(e.side);
    }
    for (const Entry& e : entries) {  // header with the height of colour and mask together
        u32(40);
        u32(std::uint32_t(e.side));
        u32(std::uint32_t(e.side * 2));
        u16(1);
        u16(24);
        // Six zero fields of 4 bytes complete the header: 16 + 24 = 40 bytes, the size its first
        // field gives.
        for (int i = 0; i < 6; ++i) u32(0);
        const COLORREF c = LetterColour(e.letter);
        // Rows are stored bottom up, which makes no difference here because the whole square has
        // one colour.
        for (int i = 0; i < e.side * e.side; ++i) {
            u8(GetBValue(c));
            u8(GetGValue(c));
            u8(GetRValue(c));
        }
        bytes.insert(bytes.end(), maskBytes(e.side), 0);
    }
    return bytes;
}

TEST_F(Adding, IconsLoadAtTheFilesSizeFromFilesAndAtTheListsSizeFromResources) {
    static const std::vector<std::uint8_t> icon = TwoSizeIcon('S', 'L');  // outlives the registry
    const std::string path = TempPath(".ico");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.data()), std::streamsize(icon.size()));
    // The same bytes are offered both ways, so the different letters below come from how each add
    // picks an entry.
    platform::RegisterResource(host::AppInstance(), platform::RT_GROUP_ICON, 301, icon.data(),
                               icon.size());
    cCRVNImageList il;
    il.IconSizeX(24);
    il.IconSizeY(24);
    il.ColourDepth(ILC_COLOR24);
    ASSERT_TRUE(il.Create());
    EXPECT_EQ(il.AddFromFile(path, IMAGE_ICON, "file"), -1);
    EXPECT_EQ(il.AddFromResourceID(301, host::AppInstance(), IMAGE_ICON, "resource"), -1);
    EXPECT_EQ(Letters(il), "SL") << "the file's first size, the resource's entry nearest 24";
    EXPECT_EQ(Keys(il), (Strings{"file", "resource"}));
    std::remove(path.c_str());
}

// 20 x 20: grey frame colour at (0, 0), each pixel elsewhere a letter's colour by position.
std::vector<COLORREF> BoxPixels(COLORREF corner) {
    std::vector<COLORREF> pixels(20 * 20);
    // The letter follows from column plus row: i = 45 is column 5, row 2, so letter 7, H.
    // Neighbours along a row or column differ, so a copy shifted by one pixel shows.
    for (int i = 0; i < 400; ++i) pixels[i] = LetterColour(char('A' + (i % 20 + i / 20) % 26));
    pixels[0] = corner;
    // Index 21 is the pixel (1, 1), so masking is also tested away from the pixel the colour is
    // read from.
    pixels[21] = corner;
    return pixels;
}

// The image drawn on white: what came from the control and what is transparent.
std::vector<COLORREF> DrawnOnWhite(const cCRVNImageList& il, std::int32_t index, int size) {
    Surface surface(size, size, kWhite);
    ImageList_Draw(il.hIml(), index, surface.dc(), 0, 0, ILD_TRANSPARENT);
    return surface.Pixels();
}

TEST_F(Adding, AddFromPictureBoxCopiesAtMost16By16AndMasksTheBackground) {
    constexpr COLORREF kGrey = RGB(0xC0, 0xC0, 0xC0);
    const std::vector<COLORREF> box = BoxPixels(kGrey);
    const FakePictureBox pic(20, 20, box);
    struct Case {
        const char* name;
        std::int32_t left, top;
        OLE_COLOR back;
        int copiedWidth, copiedHeight;
    };
    // In the third case 20 - 10 = 10 columns and 20 - 12 = 8 rows are left to copy. The mask
    // colour still comes from the picture's pixel (0, 0): the region's own first pixel is letter
    // 22, W, and must stay opaque. In the last case no column is left, yet an image is added,
    // fully transparent.
    const Case cases[] = {
        {"top-left pixel of the control", 0, 0, cCRVNImageList::kTopLeftPixel, 16, 16},
        {"untranslatable colour falls back to grey", 0, 0, 0x800000FFu, 16, 16},
        {"region cut at the picture's edge", 10, 12, cCRVNImageList::kTopLeftPixel, 10, 8},
        {"region outside the picture", 20, 0, cCRVNImageList::kTopLeftPixel, 0, 0},
    };
    for (const Case& c : cases) {
        cCRVNImageList il;
        il.IconSizeX(32);
        il.IconSizeY(32);
        il.ColourDepth(ILC_COLOR24);
        ASSERT_TRUE(il.Create());
        const HBITMAP first = BitmapOf(32, 32, std::vector<COLORREF>(32 * 32, LetterColour('Z')));
        ASSERT_TRUE(il.AddFromHandle(first, IMAGE_BITMAP, Variant::Missing(), kMagenta));
        DeleteObject(first);
        EXPECT_EQ(il.AddFromPictureBox(pic.hDC(), pic, "box", c.left, c.top, c.back), 2) << c.name;
        EXPECT_EQ(Keys(il), (Strings{"", "box"})) << c.name;
        const std::vector<COLORREF> drawn = DrawnOnWhite(il, 1, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                COLORREF expect = kWhite;
                if (x < c.copiedWidth && y < c.copiedHeight) {
                    const COLORREF src = box[(c.top + y) * 20 + c.left + x];
                    expect = src == kGrey ? kWhite : src;
                }
                EXPECT_EQ(drawn[y * 32 + x], expect) << c.name << " at " << x << "," << y;
            }
    }
}

TEST_F(Adding, AddFromPictureBoxOverflowRaises6AndFreesWhatItMade) {
    const FakePictureBox pic(20, 20, BoxPixels(kCyan));
    cCRVNImageList il;
    MakeList(il, "A");
    // The region's far edge, the coordinate plus 16, has to fit in 32 bits. INT_MAX - 15 is the
    // smallest coordinate that fails, as adding 16 gives INT_MAX + 1.
    EXPECT_EQ(RaisedBy([&] { il.AddFromPictureBox(pic.hDC(), pic, "x", INT_MAX, 0); }),
              HostError(6));
    EXPECT_EQ(RaisedBy([&] { il.AddFromPictureBox(pic.hDC(), pic, "x", 0, INT_MAX - 15); }),
              HostError(6));
    EXPECT_EQ(RaisedBy([&] { il.AddFromPictureBox(pic.hDC(), pic, Variant::Null()); }),
              HostError(94));
    EXPECT_EQ(il.ImageCount(), 2) << "only the null-key add went in";

    cCRVNImageList none;
    // On a list that was not created the add returns 0 and raises nothing.
    EXPECT_EQ(none.AddFromPictureBox(pic.hDC(), pic, "x"), 0);
}

// No add leaves more than 32767 images in a list: one that would pass the limit raises
// the count's overflow (6) and the list keeps its images and keys as they were.
TEST_F(Adding, EveryAddPastTheLimitRaises6AndAddsNothing) {
    cCRVNImageList il;
    MakeList(il, "A", {"a"});
    // 1 + 4 * 8191 = 32765 images, and the C below makes 32766, which leaves room for one more.
    const HBITMAP many = LetterStrip(std::string(8191, 'B'));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(il.AddFromHandle(many, IMAGE_BITMAP, {}, kMagenta));
    DeleteObject(many);
    ASSERT_TRUE(AddLetters(il, "C"));
    ASSERT_EQ(il.ImageCount(), 32766);

    const HBITMAP two = LetterStrip("XY");
    const LetterFile file("XY");
    static const std::vector<std::uint8_t> resource = LetterBmp("XY");  // outlives the registry
    platform::RegisterResource(host::AppInstance(), platform::RT_BITMAP, 211, resource.data(), resource.size());
    const std::string listFile = TempPath(".png");
    {
        cCRVNImageList source;
        MakeList(source, "XY", {"x", "y"});
        ASSERT_TRUE(source.SaveToFile(listFile));
    }
    cCRVNImageList source;
    MakeList(source, "Z");
    const HICON icon = source.ItemCopyOfIcon(1);
    const FakePictureBox pic(kCell, kCell, std::vector<COLORREF>(kCell * kCell, LetterColour('Z')));
    struct Case {
        const char* name;
        // Adds of two images run with one free place, to show that they are refused whole and not
        // cut to fit. Adds of one image need a full list.
        int room;  // images the list can still take
        std::function<void()> add;
    } cases[] = {
        {"a strip appended", 1, [&] { il.AddFromHandle(two, IMAGE_BITMAP, "x", kMagenta); }},
        {"a strip inserted", 1, [&] { il.AddFromHandle(two, IMAGE_BITMAP, "x", cCRVNImageList::kTopLeftPixel, 1); }},
        {"a file", 1, [&] { il.AddFromFile(file.path(), IMAGE_BITMAP, "x", false, kMagenta); }},
        {"a resource", 1, [&] { il.AddFromResourceID(211, host::AppInstance(), IMAGE_BITMAP, "x"); }},
        {"a list file", 1, [&] { il.AddFromListFile(listFile); }},
        {"a list file inserted", 1, [&] { il.AddFromListFile(listFile, "a"); }},
        {"an icon", 0, [&] { il.AddFromHandle(icon, IMAGE_ICON, "x", 0, 1); }},
        {"a picture box", 0, [&] { il.AddFromPictureBox(pic.hDC(), pic, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case with room 0 fills the list to 32767 and the next one finds it full. No
        // image is taken out again, so the cases with room 1 must stay ahead of these in the
        // table.
        if (c.room == 0 && il.ImageCount() < 32767) {
            ASSERT_TRUE(AddLetters(il, "D"));
        }
        const std::int32_t before = il.ImageCount();
        EXPECT_EQ(RaisedBy(c.add), HostError(6));
        EXPECT_EQ(ImageList_GetImageCount(il.hIml()), before);
        EXPECT_EQ(il.ItemKey(1).AsString(), "a");
        // The list ends in "BC" at 32766 images and in "CD" once the D has filled it.
        EXPECT_EQ(Letters(il.hIml()).substr(std::size_t(before) - 2), c.room ? "BC" : "CD");
        EXPECT_FALSE(il.KeyExists("x"));
    }
    DeleteObject(two);
    DestroyIcon(icon);
    std::remove(listFile.c_str());
}

}  // namespace
}  // namespace ilt
