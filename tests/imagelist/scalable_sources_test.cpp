// Scalable sources: SVG files and the desktop's icon themes drawn at every size of a set,
// never scaled from another size's pixels, and icons of a theme added to a list at its
// size, symbolic ones in the colour asked. The themes are the small made ones of the file
// tests; each drawn size is held against the SVG decoder's own picture at that size.
#include "imagelist_fixtures.h"

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/last_error.h>
#include <corvane/platform/screen.h>
#include "platform/imagefiles/svg_decode.h"
#include "platform/pixels/pixel.h"
#include "tests/platform/files/file_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;
using Pixels = std::vector<std::uint32_t>;

const std::string kThemes = CRVN_ICON_THEMES;  // holds icons/<theme>
const std::string kDrawn = kThemes + "/icons/sizes/scal/drawn.svg";

class ScalableSources : public ImageListTest {
protected:
    void SetUp() override {
        ImageListTest::SetUp();
        setenv("HOME", "/nonexistent", 1);
        setenv("XDG_DATA_HOME", "/nonexistent", 1);
        setenv("XDG_CACHE_HOME", "/nonexistent/cache", 1);  // no drawn icons kept: each is drawn
        setenv("XDG_DATA_DIRS", kThemes.c_str(), 1);
    }
};

// Image `position` (0-based) of a list as straight-alpha words; clear pixels as 0.
Pixels ImageWords(const cCRVNImageList& list, int position) {
    const HICON icon = list.ItemCopyOfIcon(Variant(position + 1));
    ICONINFO info{};
    EXPECT_TRUE(icon && GetIconInfo(icon, &info));
    DestroyIcon(icon);
    BitmapPixels px;
    EXPECT_TRUE(ReadBitmap(info.hbmColor, px));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    for (std::uint32_t& w : px.bgra)
        if (!(w >> 24)) w = 0;
    return px.bgra;
}

Pixels Rendered(const std::string& file, int side) {
    const Result<DecodedImage> img = DecodeSvg(ReadFileBytes(file), side, side);
    EXPECT_TRUE(img) << img.error();
    return img ? Pixels(img->bgra.begin(), img->bgra.end()) : Pixels{};
}

void ExpectEverySizeRendered(const cCRVNImageSet& set, const std::string& file, int position = 0) {
    for (std::int32_t s : set.Sizes()) {
        SCOPED_TRACE("size " + std::to_string(s));
        EXPECT_EQ(ImageWords(*set.List(s), position), Rendered(file, s));
    }
}

void MakeSet(cCRVNImageSet& set) { ASSERT_TRUE(set.Create({16, 20, 24, 48}, 32)); }

// Each way an SVG comes into a set draws every size from it: 20 and 16, scaled from 24 or
// 48, would differ from the document drawn at 20 and 16.
TEST_F(ScalableSources, AnSvgFillsEverySizeByDrawingIt) {
    const struct {
        const char* name;
        std::function<bool(cCRVNImageSet&)> add;
    } cases[] = {
        {"AddFromSvgFile", [](cCRVNImageSet& s) { return s.AddFromSvgFile(kDrawn, "k"); }},
        {"AddFromIconFile", [](cCRVNImageSet& s) { return s.AddFromIconFile(kDrawn, "k"); }},
        {"AddFromFiles, one SVG icon", [](cCRVNImageSet& s) { return s.AddFromFiles({{48, kDrawn}}, IMAGE_ICON, "k"); }},
        {"AddFromIconTheme", [](cCRVNImageSet& s) { return s.AddFromIconTheme("drawn", "k", Variant::Missing(), "sizes"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cCRVNImageSet set;
        MakeSet(set);
        ASSERT_TRUE(c.add(set)) << LastErrorText();
        EXPECT_EQ(set.ImageCount(), 1);
        EXPECT_EQ(set.ItemIndex("k"), 0);
        ExpectEverySizeRendered(set, kDrawn);
    }
}

TEST_F(ScalableSources, AnSvgStripFileIsDrawnAtEachHeight) {
    const std::string strip = std::filesystem::temp_directory_path() / ("strip_" + std::to_string(::getpid()) + ".svg");
    std::ofstream(strip) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="16">)"
                            R"(<rect width="16" height="16" fill="red"/><circle cx="24" cy="8" r="6" fill="blue"/></svg>)";
    cCRVNImageSet set;
    MakeSet(set);
    ASSERT_TRUE(set.AddFromFiles({{16, strip}}, IMAGE_BITMAP, "first")) << LastErrorText();
    EXPECT_EQ(set.ImageCount(), 2);
    for (std::int32_t s : set.Sizes()) {
        const Result<DecodedImage> whole = DecodeSvg(ReadFileBytes(strip), 2 * s, s);
        ASSERT_TRUE(whole);
        Pixels second;
        for (int y = 0; y < s; ++y)
            second.insert(second.end(), whole->bgra.begin() + y * 2 * s + s, whole->bgra.begin() + (y + 1) * 2 * s);
        for (std::uint32_t& w : second)
            if (!(w >> 24)) w = 0;
        EXPECT_EQ(ImageWords(*set.List(s), 1), second) << "size " << s;
    }
    std::filesystem::remove(strip);
}

TEST_F(ScalableSources, ANameNoThemeHoldsAddsNothing) {
    cCRVNImageSet set;
    MakeSet(set);
    EXPECT_FALSE(set.AddFromIconTheme("no-such-icon", Variant::Missing(), Variant::Missing(), "sizes"));
    EXPECT_EQ(set.ImageCount(), 0);
    EXPECT_EQ(LastErrorText(), "no icon theme holds the icon");
    // Found but not drawable: every size or none.
    EXPECT_FALSE(set.AddFromIconTheme("e", Variant::Missing(), Variant::Missing(), "sizes"));
    EXPECT_EQ(LastErrorText(), "XPM icons are not read");
    for (std::int32_t s : set.Sizes()) EXPECT_EQ(set.List(s)->ImageCount(), 0);
    EXPECT_FALSE(set.AddFromSvgFile(kThemes + "/icons/sizes/index.theme")) << "no SVG";
    EXPECT_EQ(set.ImageCount(), 0);
}

TEST_F(ScalableSources, AListAddsAThemeIconAtItsSize) {
    cCRVNImageList list;
    list.IconSizeX(24);
    list.IconSizeY(24);
    list.ColourDepth(32);
    ASSERT_TRUE(list.Create());
    ASSERT_TRUE(list.AddFromIconTheme("drawn", Variant::Missing(), Variant::Missing(), "sizes"));
    EXPECT_EQ(list.ItemIndex("drawn"), 0) << "keyed by its name";
    EXPECT_EQ(ImageWords(list, 0), Rendered(kDrawn, 24));
    // In front of the first, with a key of its own.
    ASSERT_TRUE(list.AddFromIconTheme("drawn", "second", "drawn", "sizes"));
    EXPECT_EQ(list.ItemIndex("second"), 0);
    EXPECT_FALSE(list.AddFromIconTheme("no-such-icon", Variant::Missing(), Variant::Missing(), "sizes"));
    EXPECT_EQ(list.ImageCount(), 2);
}

// The symbolic icon is half-transparent black at its top half: drawn in the colour asked,
// by default the window text colour, its alpha kept.
TEST_F(ScalableSources, SymbolicIconsTakeTheColourAsked) {
    screen::Reset();
    const std::uint32_t text = pixel::bgra8888_from_colorref(screen::SystemColour(COLOR_WINDOWTEXT));
    const struct {
        const char* name;
        cCRVNImageList::OleColour colour;
        std::uint32_t want;
    } cases[] = {
        {"default: the window text colour", cCRVNImageList::kColourWindowText, 0x80000000u | text},
        {"red", RGB(255, 0, 0), 0x80FF0000u},
        {"a system colour", 0x80000005u, 0x80000000u | pixel::bgra8888_from_colorref(screen::SystemColour(COLOR_WINDOW))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cCRVNImageSet set;
        MakeSet(set);
        ASSERT_TRUE(set.AddFromIconTheme("ink-symbolic", Variant::Missing(), Variant::Missing(), "sizes", c.colour));
        for (std::int32_t s : set.Sizes()) {
            const Pixels words = ImageWords(*set.List(s), 0);
            EXPECT_EQ(words[0], c.want) << s;
            EXPECT_EQ(words.back(), 0u) << s;
        }
    }
}

}  // namespace
}  // namespace ilt
