// Drawing one image in each look, and laying images side by side in a picture strip.
#include "imagelist_fixtures.h"

#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/screen.h>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;

constexpr COLORREF kBack = RGB(10, 20, 30);
constexpr COLORREF kDither = RGB(250, 240, 0);
// At (3, 2) a 4 x 4 image fits, and so does the disabled look's light copy one pixel down and
// right, with background left on all sides to show stray drawing.
constexpr int kSurface = 10;

// Two 4 x 4 images: A with two masked pixels, and B.
void MakeMaskedPair(cCRVNImageList& il) {
    // The helper returns void because ASSERT_TRUE needs that. A failure there ends the helper but
    // not the test that called it.
    MakeList(il);
    std::vector<COLORREF> pixels(8 * 4);
    for (int i = 0; i < 32; ++i) pixels[i] = LetterColour(i % 8 < 4 ? 'A' : 'B');
    // Indexes 9 and 26 are (1, 1) and (2, 3) of image A. The pixel-by-pixel test and the strip
    // test name the same two holes, so these places must change together.
    pixels[1 * 8 + 1] = kMagenta;
    pixels[3 * 8 + 2] = kMagenta;
    const HBITMAP bmp = BitmapOf(8, 4, pixels);
    ASSERT_TRUE(il.AddFromHandle(bmp, IMAGE_BITMAP, "a", kMagenta));
    DeleteObject(bmp);
}

using Draw = std::function<void(HDC)>;

std::vector<COLORREF> DrawnPixels(const Draw& draw) {
    Surface surface(kSurface, kSurface, kBack);
    draw(surface.dc());
    return surface.Pixels();
}

class Drawing : public ImageListTest {};

// DrawImage and the reference draw at the same place on two equal surfaces, which must then match
// pixel for pixel. In the reference, own is the list DrawImage is called on and drawn is the list
// the image is expected from; they differ when external is set.
struct LookCase {
    const char* name;
    Variant selected, cut, disabled;
    OLE_COLOR dither;
    bool external;  // draw with hExternalIml
    Variant vKey;
    int x, y;
    // What the look is: the same image drawn straight through the platform.
    std::function<void(HDC, HIMAGELIST own, HIMAGELIST drawn, int x, int y)> reference;
};

void DrawNormal(HDC dc, HIMAGELIST, HIMAGELIST list, int x, int y) {
    ImageList_Draw(list, 0, dc, x, y, ILD_TRANSPARENT);
}
void DrawSelected(HDC dc, HIMAGELIST, HIMAGELIST list, int x, int y) {
    // With no colour given, ILD_BLEND50 blends towards the system's highlight colour.
    ImageList_Draw(list, 0, dc, x, y, ILD_TRANSPARENT | ILD_BLEND50);
}
void DrawCutTowards(COLORREF colour, HDC dc, HIMAGELIST list, int x, int y) {
    // The colour passed here takes the highlight's place as the blend target. Width and height 0
    // mean the whole image.
    ImageList_DrawEx(list, 0, dc, x, y, 0, 0, CLR_NONE, colour, ILD_TRANSPARENT | ILD_BLEND50);
}
void DrawCut(HDC dc, HIMAGELIST, HIMAGELIST list, int x, int y) {
    DrawCutTowards(kDither, dc, list, x, y);
}
void DrawCutTowardsWindow(HDC dc, HIMAGELIST, HIMAGELIST list, int x, int y) {
    DrawCutTowards(GetSysColor(COLOR_WINDOW), dc, list, x, y);
}
void DrawDisabled(HDC dc, HIMAGELIST own, HIMAGELIST, int x, int y) {
    // Takes the image from own and leaves the other list unused, as the disabled look ignores an
    // external list. ImageList_GetIcon makes a new icon, which the caller must destroy.
    const HICON icon = ImageList_GetIcon(own, 0, ILD_NORMAL);
    DrawStateA(dc, 0, nullptr, LPARAM(icon), 0, x, y, kCell, kCell, DST_ICON | DSS_DISABLED);
    DestroyIcon(icon);
}

TEST_F(Drawing, EveryLookIsThePlatformsDrawOfThatLook) {
    constexpr OLE_COLOR kWindow = cCRVNImageList::kColourWindow;
    const Variant no = false, yes = true;
    // Where flags clash, cut comes before disabled and disabled before selected. The case by key
    // at (-2, -1) leaves columns 2 and 3 and rows 1 to 3 of the image on the surface, so the hole
    // (2, 3) shows at (0, 2) and the hole (1, 1) is cut off.
    const LookCase cases[] = {
        {"normal", no, no, no, kWindow, false, 1, 3, 2, DrawNormal},
        {"selected", yes, no, no, kWindow, false, 1, 3, 2, DrawSelected},
        {"cut", no, yes, no, kDither, false, 1, 3, 2, DrawCut},
        {"disabled", no, no, yes, kWindow, false, 1, 3, 2, DrawDisabled},
        {"cut wins over disabled", no, yes, yes, kDither, false, 1, 3, 2, DrawCut},
        {"disabled ignores selected", yes, no, yes, kWindow, false, 1, 3, 2, DrawDisabled},
        {"cut towards the default window colour", no, yes, no, kWindow, false, 1, 3, 2,
         DrawCutTowardsWindow},
        {"untranslatable dither falls back to the window colour", no, yes, no, 0x800000FFu, false,
         1, 3, 2, DrawCutTowardsWindow},
        {"whole number flag is true", 2, no, no, kWindow, false, 1, 3, 2, DrawSelected},
        {"null flag is false", Variant::Null(), no, no, kWindow, false, 1, 3, 2, DrawNormal},
        {"missing flag is false", Variant::Missing(), no, no, kWindow, false, 1, 3, 2, DrawNormal},
        {"text flag by the host's reading", "True", no, no, kWindow, false, 1, 3, 2, DrawSelected},
        {"by key, partly outside", no, no, no, kWindow, false, "a", -2, -1, DrawNormal},
        {"normal from the other list", no, no, no, kWindow, true, 1, 3, 2, DrawNormal},
        {"selected from the other list", yes, no, no, kWindow, true, 1, 3, 2, DrawSelected},
        {"cut from the other list", no, yes, no, kDither, true, 1, 3, 2, DrawCut},
        {"disabled always from the own list", no, no, yes, kWindow, true, 1, 3, 2, DrawDisabled},
    };
    cCRVNImageList il, other;
    MakeMaskedPair(il);
    MakeList(other, "XY");
    for (const LookCase& c : cases) {
        // Handle 0 stands for no other list, and DrawImage then draws from its own.
        const HIMAGELIST external = c.external ? other.hIml() : 0;
        const HIMAGELIST drawn = c.external ? other.hIml() : il.hIml();
        const auto actual = DrawnPixels([&](HDC dc) {
            il.DrawImage(c.vKey, dc, std::int16_t(c.x), std::int16_t(c.y), c.selected, c.cut,
                         c.disabled, c.dither, external);
        });
        const auto expected =
            DrawnPixels([&](HDC dc) { c.reference(dc, il.hIml(), drawn, c.x, c.y); });
        EXPECT_EQ(actual, expected) << c.name;
        // Two blank surfaces would match as well, so this catches a case where neither call drew.
        EXPECT_NE(actual, DrawnPixels([](HDC) {})) << c.name << ": something was drawn";
    }
}

COLORREF Blend50(COLORREF a, COLORREF b) {
    // Each channel's half is rounded down: 255 and 0 give 127.
    return RGB(BYTE((GetRValue(a) + GetRValue(b)) / 2), BYTE((GetGValue(a) + GetGValue(b)) / 2),
               BYTE((GetBValue(a) + GetBValue(b)) / 2));
}

// The expected colours are worked out here instead of drawn through the platform, so a mistake
// that DrawImage and the reference draws share cannot hide.
TEST_F(Drawing, EveryLookPixelByPixel) {
    constexpr int kX = 3, kY = 2;
    // Whether image pixel (ix, iy) of image A is opaque.
    auto opaque = [](int ix, int iy) {
        // The loops below ask for the whole surface, with ix from -3 to 6 and iy from -2 to 7, and
        // the disabled look also for the pixel up and left, so coordinates outside the image must
        // count as not opaque.
        const bool inside = ix >= 0 && ix < kCell && iy >= 0 && iy < kCell;
        return inside && !(ix == 1 && iy == 1) && !(ix == 2 && iy == 3);
    };
    const COLORREF a = LetterColour('A');
    const COLORREF light = GetSysColor(COLOR_3DHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    auto inside = [](int ix, int iy) { return ix >= 0 && ix < kCell && iy >= 0 && iy < kCell; };
    cCRVNImageList il, other;
    MakeMaskedPair(il);
    MakeList(other, "XY");  // no masked pixels
    const HIMAGELIST ext = other.hIml();
    constexpr OLE_COLOR kWindow = cCRVNImageList::kColourWindow;
    // The disabled look: the shape in shadow over its light copy one pixel down and right.
    auto embossed = [&](int ix, int iy) {
        // Shadow wins where both fall. The hole (1, 1) has the opaque pixel (0, 0) up and left of
        // it and shows light; (4, 1) is outside the image but gets light from (3, 0); (4, 0) has
        // nothing there and stays background.
        if (opaque(ix, iy)) return shadow;
        return opaque(ix - 1, iy - 1) ? light : kBack;
    };
    struct Look {
        const char* name;
        Draw draw;
        std::function<COLORREF(int ix, int iy)> expected;
    };
    const Look looks[] = {
        {"normal", [&](HDC dc) { il.DrawImage(1, dc, kX, kY); },
         [&](int ix, int iy) { return opaque(ix, iy) ? a : kBack; }},
        {"selected: half way to the highlight colour",
         [&](HDC dc) { il.DrawImage(1, dc, kX, kY, true); },
         [&](int ix, int iy) {
             return opaque(ix, iy) ? Blend50(a, GetSysColor(COLOR_HIGHLIGHT)) : kBack;
         }},
        {"cut: half way to the dither colour",
         [&](HDC dc) { il.DrawImage(1, dc, kX, kY, false, true, false, kDither); },
         [&](int ix, int iy) { return opaque(ix, iy) ? Blend50(a, kDither) : kBack; }},
        {"disabled",
         [&](HDC dc) { il.DrawImage(1, dc, kX, kY, false, false, true); },
         embossed},
        {"normal from another list",
         [&](HDC dc) { il.DrawImage(1, dc, kX, kY, false, false, false, kWindow, ext); },
         [&](int ix, int iy) { return inside(ix, iy) ? LetterColour('X') : kBack; }},
        {"cut from another list",
         [&](HDC dc) { il.DrawImage(1, dc, kX, kY, false, true, false, kDither, ext); },
         [&](int ix, int iy) {
             return inside(ix, iy) ? Blend50(LetterColour('X'), kDither) : kBack;
         }},
        {"disabled from the own list, whatever the other list",
         [&](HDC dc) { il.DrawImage(1, dc, kX, kY, false, false, true, kWindow, ext); },
         embossed},
    };
    for (const Look& look : looks) {
        const auto pixels = DrawnPixels(look.draw);
        for (int y = 0; y < kSurface; ++y)
            for (int x = 0; x < kSurface; ++x)
                EXPECT_EQ(pixels[y * kSurface + x], look.expected(x - kX, y - kY))
                    << look.name << " at " << x << "," << y;
    }
}

TEST_F(Drawing, APositionOnlyTheOtherListHasRaises9) {
    cCRVNImageList il, other;
    MakeList(il, "A");
    MakeList(other, "XYZ");
    Surface surface(kSurface, kSurface);
    // Image 2 exists in the other list but not in this one. The position is looked up in the list
    // DrawImage is called on, whichever list draws.
    EXPECT_EQ(RaisedBy([&] { il.DrawImage(2, surface.dc(), 0, 0, false, false, false,
                                          cCRVNImageList::kColourWindow, other.hIml()); }),
              NoSuchImage());
    EXPECT_EQ(RaisedBy([&] { il.DrawImage("zz", surface.dc(), 0, 0); }), NoSuchImage());
    EXPECT_EQ(RaisedBy([&] { il.DrawImage(1, surface.dc(), 0, 0, "maybe"); }), HostError(13))
        << "a text flag with no truth reading";
}

// The strip's pixels and the letter at the middle of each cell.
struct Strip {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    std::string cells;  // a letter per cell, '-' for background
};

Strip ReadStrip(const platform::PictureRef& picture, COLORREF background) {
    Strip s;
    platform::BitmapPixels read;
    // A picture that cannot be read gives a strip of width 0 with no cells, so the callers'
    // comparisons fail.
    if (!platform::ReadBitmap(picture.Handle(), read)) return s;
    s.width = read.width;
    s.height = read.height;
    // The pixels read have blue in the low byte where a COLORREF has red, so the channels are
    // taken apart and put together again.
    for (std::uint32_t p : read.bgra) s.pixels.push_back(RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)));
    // Samples the middle of each cell, (2, 2) in a 4 x 4 one. That misses both holes of the masked
    // pair, so its cells still read "AB".
    for (int x = kCell / 2; x < s.width; x += kCell) {
        const COLORREF c = s.pixels[(kCell / 2) * s.width + x];
        char cell = c == background ? '-' : '?';
        for (char l = 'A'; l <= 'Z'; ++l)
            if (LetterColour(l) == c) cell = l;
        s.cells += cell;
    }
    return s;
}

struct StripCase {
    const char* name;
    Variant start, end;
    const char* cells;  // nullptr: no picture
    Raised raised;
};

TEST_F(Drawing, PictureStripHasACellPerImageAndDrawsOnlyTheRun) {
    constexpr COLORREF kStripBack = RGB(1, 2, 3);
    // The strip has room for all five images whatever the run, and those outside it leave
    // background in their cells: 2 to 3 gives "-BC--". A run of one image, or one that ends before
    // it starts, gives no picture and no error.
    const StripCase cases[] = {
        {"whole list", Variant::Missing(), Variant::Missing(), "ABCDE", Nothing()},
        {"run 2 to 3", 2, 3, "-BC--", Nothing()},
        {"run by keys", "b", "d", "-BCD-", Nothing()},
        {"from image 4 to the end", 4, Variant::Missing(), "---DE", Nothing()},
        {"end before start", 3, 2, nullptr, Nothing()},
        {"a run of one image", 2, 2, nullptr, Nothing()},
        {"unknown start key", "zz", Variant::Missing(), nullptr, NoSuchImage()},
        {"end past the list", 1, 6, nullptr, NoSuchImage()},
    };
    cCRVNImageList il;
    MakeList(il, "ABCDE", {"a", "b", "c", "d", "e"});
    Surface owner(1, 1);
    il.OwnerHDC(owner.dc());
    for (const StripCase& c : cases) {
        // Declared anew per case, so a call that raises leaves it empty and not with the picture
        // of the case before.
        platform::PictureRef picture;
        EXPECT_EQ(RaisedBy([&] { picture = il.ImagePictureStrip(c.start, c.end, kStripBack); }),
                  c.raised)
            << c.name;
        if (!c.cells) {
            EXPECT_FALSE(picture) << c.name;
            continue;
        }
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture.Type(), PICTYPE_BITMAP) << c.name;
        const Strip strip = ReadStrip(picture, kStripBack);
        EXPECT_EQ(strip.width, 5 * kCell) << c.name;
        EXPECT_EQ(strip.height, kCell) << c.name;
        EXPECT_EQ(strip.cells, c.cells) << c.name;
    }
}

TEST_F(Drawing, PictureStripShowsItsBackgroundThroughTheMasks) {
    cCRVNImageList il;
    MakeMaskedPair(il);
    Surface owner(1, 1);
    il.OwnerHDC(owner.dc());
    const platform::PictureRef picture = il.ImagePictureStrip();  // button face by default
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const Strip strip = ReadStrip(picture, face);
    ASSERT_EQ(strip.width, 8);
    EXPECT_EQ(strip.pixels[1 * 8 + 1], face);
    EXPECT_EQ(strip.pixels[3 * 8 + 2], face);
    EXPECT_EQ(strip.pixels[0], LetterColour('A'));
    EXPECT_EQ(strip.cells, "AB");
}

TEST_F(Drawing, PictureStripOutlivesTheList) {
    cCRVNImageList il;
    MakeList(il, "ABC");
    Surface owner(1, 1);
    il.OwnerHDC(owner.dc());
    const platform::PictureRef picture = il.ImagePictureStrip(Variant::Missing(), Variant::Missing(), kWhite);
    // The list goes before the strip is read, so the picture must hold its own pixels.
    il.Destroy();
    EXPECT_EQ(ReadStrip(picture, kWhite).cells, "ABC");
}

TEST_F(Drawing, NoStripFromTooFewImages) {
    cCRVNImageList il;
    MakeList(il);
    Surface owner(1, 1);
    il.OwnerHDC(owner.dc());
    EXPECT_FALSE(il.ImagePictureStrip()) << "an empty list";
    // A start that is named has to be found, so 1 raises on the empty list, where the call without
    // arguments just gives no picture.
    EXPECT_EQ(RaisedBy([&] { il.ImagePictureStrip(1); }), NoSuchImage());
    ASSERT_TRUE(AddLetters(il, "A"));
    EXPECT_FALSE(il.ImagePictureStrip()) << "a list of one image";
}

TEST_F(Drawing, PictureStripWidthOverflowRaises6AndFreesItsContext) {
    cCRVNImageList il;
    MakeList(il, "AB");
    Surface owner(1, 1);
    il.OwnerHDC(owner.dc());
    il.IconSizeX(1 << 30);  // two images are 2^31 pixels wide
    // The width would be 2147483648, one more than a signed 32-bit number holds. The fixture's
    // leak check covers the context.
    EXPECT_EQ(RaisedBy([&] { il.ImagePictureStrip(); }), HostError(6));
}

TEST_F(Drawing, PictureStripWithAnUntranslatableBackgroundIsStillMade) {
    cCRVNImageList il;
    MakeList(il, "AB");
    Surface owner(1, 1);
    il.OwnerHDC(owner.dc());
    const platform::PictureRef picture =
        il.ImagePictureStrip(Variant::Missing(), Variant::Missing(), 0x800000FFu);
    ASSERT_TRUE(picture);
    // The colour the background falls back to is not checked: white is just what ReadStrip would
    // show as '-', and both cells hold letters.
    EXPECT_EQ(ReadStrip(picture, kWhite).cells.substr(0, 2), "AB");
}

TEST_F(Drawing, PictureStripWithoutAnOwnerContextLeavesNothingBehind) {
    cCRVNImageList il;
    MakeList(il, "AB");
    const platform::PictureRef picture = il.ImagePictureStrip();
    // With no owner context set, a picture and no picture both pass, and the fixture's leak check
    // does the main work. A picture that is made must be two cells wide.
    if (picture) {
        EXPECT_EQ(picture.Width(), 2 * kCell);
    }
}

}  // namespace
}  // namespace ilt
