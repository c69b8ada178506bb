// Image sets: one list per size kept in step; each size filled from its own source or
// scaled from the nearest larger one; drawing at the size a wanted size and a pixel ratio
// need. The scaling filter is checked pixel by pixel on small pictures worked out by hand.
#include "imagelist_fixtures.h"

#include <corvane/imagelist/cCRVNImageSet.h>
#include "platform/gdi/diagnostics.h"
#include "platform/gdi/error_reason.h"
#include <corvane/platform/gdi.h>
#include "platform/imagefiles/ico.h"
#include <corvane/platform/image_list.h>
#include <corvane/platform/last_error.h>
#include "platform/pixels/pixel_scale.h"
#include "tests/platform/files/file_fixtures.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;
using Strings = std::vector<std::string>;
using Pixels = std::vector<std::uint32_t>;

class ImageSet : public ImageListTest {};

// ---- the filter --------------------------------------------------------------------------

struct ScaleCase {
    // Printed when a case fails, so it names the factor and the filter that the case is about.
    const char* name;
    int fromW, fromH;
    // Must hold fromW * fromH values, since the scaler gets a bare pointer and learns the extent
    // from the two sides alone. It is empty where a source side is 0.
    Pixels from;  // 0xAARRGGBB, rows top-down
    int toW, toH;
    // Empty means that the scaler refuses the request; otherwise toW * toH values. Colours are not
    // multiplied by their alpha: half-covered red is 0x80FF0000, with red still at FF.
    Pixels want;
};

// Which filter runs follows from the ratio of the sides: 4 to 2 is a factor of 2 and takes the
// box, 3 to 2 is 1.5 and takes Catmull-Rom. Results are compared as whole vectors, so a wrong
// pixel count fails as surely as a wrong colour, and rounding has to match exactly: 36.19 is 0x24
// and 219.18 is 0xDB.
TEST(PixelScale, ShrinksByTheAlphaWeightedBoxOrCatmullRomAsTheFactorIsWholeOrNot) {
    // The clear pixel carries white on purpose. If a filter averaged colour without weighing it by
    // alpha, the white would show up in the result, which a clear black pixel could not reveal as
    // plainly.
    constexpr std::uint32_t kRed = 0xFFFF0000u, kClearWhite = 0x00FFFFFFu;
    const ScaleCase cases[] = {
        // Each 2 x 2 block is one result pixel. Top left: two red, two clear (their white
        // must not tint it): alpha 510 / 4 = 127.5 -> 128, colour red alone. Top right: grey
        // at alpha 0, 255, 128 and 128 -> 511 / 4 = 127.75 -> 128. Bottom left: all clear -> 0.
        // Bottom right: grey 200 at alpha 255 and grey 100 at alpha 85, two clear: alpha
        // 340 / 4 = 85, grey (200 * 255 + 100 * 85) / 340 = 175.
        {"4 x 4 to 2 x 2: box",
         4, 4,
         {kRed, kClearWhite, 0xFF000000u, 0xFFFFFFFFu,
          kClearWhite, kRed, 0xFF808080u, 0xFF808080u,
          kClearWhite, 0x00000000u, 0xFFC8C8C8u, 0x00FFFFFFu,
          0x00123456u, kClearWhite, 0x55646464u, 0x00000000u},
         2, 2,
         {0x80FF0000u, 0xFF808080u,
          0x00000000u, 0x55AFAFAFu}},
        // Catmull-Rom widened by 1.5: result pixel 0 takes source pixels 0, 1, 2 with
        // weights 145/216, 81/216, -10/216 (pixel 2 the mirror). Columns 0, 128, 255:
        // (81 * 128 - 10 * 255) / 216 = 36.19 and (81 * 128 + 145 * 255) / 216 = 219.18,
        // where averaging the areas would give 43 and 213: the edge stays steeper.
        {"3 x 3 to 2 x 2: Catmull-Rom keeps an edge steep",
         3, 3,
         {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu,
          0xFF000000u, 0xFF808080u, 0xFFFFFFFFu,
          0xFF000000u, 0xFF808080u, 0xFFFFFFFFu},
         2, 2,
         {0xFF242424u, 0xFFDBDBDBu,
          0xFF242424u, 0xFFDBDBDBu}},
        // A clear top row over red: alpha (81 - 10) * 255 / 216 = 83.8 -> 84 above, and
        // (81 + 145) * 255 / 216, clamped to 255, below; the clear row's white stays out.
        {"3 x 3 to 2 x 2: Catmull-Rom weighs colour by alpha",
         3, 3,
         {kClearWhite, kClearWhite, kClearWhite,
          kRed, kRed, kRed,
          kRed, kRed, kRed},
         2, 2,
         {0x54FF0000u, 0x54FF0000u,
          kRed, kRed}},
        {"2 x 1 to 4 x 2: a whole enlargement repeats pixels",
         2, 1, {kRed, 0x80000080u},
         4, 2,
         {kRed, kRed, 0x80000080u, 0x80000080u,
          kRed, kRed, 0x80000080u, 0x80000080u}},
        {"same size: unchanged", 2, 1, {kRed, 0x7F102030u}, 2, 1, {kRed, 0x7F102030u}},
        {"no source side", 0, 1, {}, 2, 2, {}},
        {"no result side", 2, 1, {kRed, kRed}, 2, 0, {}},
        {"a side past the largest cell", 2, 1, {kRed, kRed}, 40000, 1, {}},
    };
    for (const ScaleCase& c : cases) {
        // An empty vector's data() may or may not be null, so the null pointer is passed
        // explicitly. That makes the case without a source side the same on every library.
        const Pixels got = platform::pixel::Scale_bgra8888(c.from.empty() ? nullptr : c.from.data(),
                                                           c.fromW, c.fromH, c.toW, c.toH);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// ---- fixtures ------------------------------------------------------------------------------

void MakeSet(cCRVNImageSet& set, const std::vector<std::int32_t>& sizes, std::int32_t depth = 24) {
    // ASSERT_TRUE returns from this helper only. The calling test goes on with a set that has no
    // lists, so a failure here is the first one to look at when several follow.
    ASSERT_TRUE(set.Create(sizes, depth));
}

// Letter strips, one a size, freed with the object.
class Strips {
public:
    // The map's key is the cell size in pixels and its string gives one letter per cell, so {8,
    // "EF"} becomes a strip of two 8 x 8 cells.
    explicit Strips(const std::map<std::int32_t, std::string>& letters) {
        for (const auto& [size, l] : letters) handles_[size] = LetterStrip(l, size);
    }
    // The bitmaps belong to this object. Whatever receives handles() has to be finished with them
    // before the object goes out of scope.
    ~Strips() {
        for (const auto& entry : handles_) DeleteObject(entry.second);
    }
    // A copy would hold the same handles, and the second destructor would delete bitmaps that are
    // already gone.
    Strips(const Strips&) = delete;
    Strips& operator=(const Strips&) = delete;
    // Returns a reference into the object, valid only as long as the object lives; callers pass it
    // straight into the call that needs it.
    const std::map<std::int32_t, HANDLE32>& handles() const { return handles_; }

private:
    std::map<std::int32_t, HANDLE32> handles_;
};

// Adds one strip per size with magenta as the transparent colour. The key goes to the strip's
// first image. Despite its name, vKeyAfter is the image that the new ones are put in front of:
// adding E with "c" to ABCD gives ABECD.
bool AddStrips(cCRVNImageSet& set, const std::map<std::int32_t, std::string>& letters,
               const Variant& vKey = Variant::Missing(),
               const Variant& vKeyAfter = Variant::Missing()) {
    // A named local, so the bitmaps outlive the call in the return statement and are freed right
    // after it. Tests read the set's images later, which holds only because the lists keep pixels
    // of their own.
    const Strips strips(letters);
    return set.AddFromHandles(strips.handles(), IMAGE_BITMAP, vKey, kMagenta, vKeyAfter);
}

// Replaces one image in every size. A strip may hold more than one letter, but the first is the
// one used: "EF" over the fourth image of ABCD gives ABCE. The bitmaps are freed on return, as in
// AddStrips.
bool ReplaceFrom(cCRVNImageSet& set, const Variant& vKey,
                 const std::map<std::int32_t, std::string>& letters) {
    const Strips strips(letters);
    return set.ReplaceImage(vKey, strips.handles(), IMAGE_BITMAP, kMagenta);
}

// The letters of every size, as "size:letters" one after another.
std::string LettersBySize(const cCRVNImageSet& set) {
    // Sizes() runs in ascending order whatever order Create was given, so the text is stable. Each
    // size ends with a space, which expected strings must have too; an empty set of sizes 2 and 4
    // reads "2: 4: ".
    std::string all;
    // List(s) is null for a size the set does not have; taking s from Sizes() is what makes the
    // dereference valid.
    for (std::int32_t s : set.Sizes()) all += std::to_string(s) + ":" + Letters(*set.List(s)) + " ";
    return all;
}
// Builds the text LettersBySize gives when every size holds the same letters. Both walk the set's
// own sizes, so a set without sizes yields two empty strings that match; callers need a set whose
// Create succeeded.
std::string SameLetters(const cCRVNImageSet& set, const std::string& letters) {
    std::string all;
    for (std::int32_t s : set.Sizes()) all += std::to_string(s) + ":" + letters + " ";
    return all;
}

// Asks for the keys one position at a time, counting from 1, and gives "" for an image without a
// key. That makes it an independent check on the set's own Keys().
Strings SetKeys(const cCRVNImageSet& set) {
    Strings keys;
    for (std::int32_t i = 1; i <= set.ImageCount(); ++i) keys.push_back(host::CStr(set.ItemKey(i)));
    return keys;
}

// The process id keeps test processes running side by side from sharing a file. Within one process
// the same name gives the same path, so a test that reuses a name overwrites its earlier file.
std::string TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("image_set_" + std::to_string(::getpid()) + "_" + name);
}

// Replaces any earlier content. The stream closes when the function returns, so the bytes are in
// the file before a loader opens it. A failed write is not reported here and would show as a
// failed load.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---- filling each size ---------------------------------------------------------------------

// An icon file of solid square entries, one letter's colour each.
std::vector<std::uint8_t> IconFileOf(const std::map<int, char>& entries) {
    // The icon images hold bare pointers into these two vectors, so both are filled completely
    // before a pointer is taken and stay alive until the file is encoded.
    std::vector<Pixels> colours;
    std::vector<std::vector<std::uint8_t>> masks;
    std::vector<platform::IconImage> images;
    for (const auto& [size, letter] : entries) {
        const COLORREF c = LetterColour(letter);
        // A COLORREF keeps red in its lowest byte, while these pixels keep blue there, so red and
        // blue change places: RGB(255, 0, 0), which is 0x0000FF as a number with red lowest, that
        // is 0x000000FF, becomes 0xFFFF0000.
        const std::uint32_t bgra = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        colours.emplace_back(std::size_t(size) * std::size_t(size), bgra);
        // One mask value for each pixel, all 0, so the mask hides nothing and the entry is a solid
        // square.
        masks.emplace_back(colours.back().size(), 0);
    }
    // Counts along with the second walk over the map. Both walks go in ascending order of size, so
    // index i finds the pixels made for the same entry.
    std::size_t i = 0;
    for (const auto& entry : entries) {
        images.push_back({entry.first, entry.first, colours[i].data(), masks[i].data(), 0, 0});
        ++i;
    }
    return platform::EncodeIconFile(false, images);
}

// One icon file and what a set of sizes 16, 24 and 32 makes of it.
struct IconCase {
    const char* name;
    std::map<int, char> entries;
    // What AddFromIconFile returns. When it is false the letters show each size still empty.
    bool added;
    const char* letters;  // every size's, as LettersBySize gives them
};

// A size without an entry takes the nearest larger entry that belongs to the set, and is enlarged
// from a smaller one when there is none. With entries 16 and 48, the 48 is no size of the set, so
// 24 and 32 both come from 16. A file whose entries match no size at all adds nothing.
TEST_F(ImageSet, AMultiSizeIconGivesEachSizeItsEntryAndTheOthersTheNearestLarger) {
    const IconCase cases[] = {
        {"an entry for every size", {{16, 'A'}, {24, 'B'}, {32, 'C'}}, true, "16:A 24:B 32:C "},
        {"24 from 32, not 16", {{16, 'A'}, {32, 'C'}}, true, "16:A 24:C 32:C "},
        {"larger entries than any size are not used", {{16, 'A'}, {48, 'D'}}, true,
         "16:A 24:A 32:A "},
        {"only the largest size", {{32, 'C'}}, true, "16:C 24:C 32:C "},
        {"no entry of any size", {{20, 'E'}}, false, "16: 24: 32: "},
    };
    for (const IconCase& c : cases) {
        const std::string path = TempPath("multi.ico");
        WriteFile(path, IconFileOf(c.entries));
        cCRVNImageSet set;
        // The sizes are given out of order on purpose: choosing the nearest larger one must not
        // depend on the order passed to Create.
        MakeSet(set, {32, 16, 24});
        EXPECT_EQ(set.AddFromIconFile(path, "icon"), c.added) << c.name;
        EXPECT_EQ(LettersBySize(set), c.letters) << c.name;
        // Asked only after a successful add, because looking up an image that is not there raises
        // an error instead of giving a value. The index counts from 0, while positions passed as
        // keys count from 1.
        if (c.added) {
            EXPECT_EQ(set.ItemIndex("icon"), 0) << c.name;
        }
        std::filesystem::remove(path);
    }
}

TEST_F(ImageSet, AFileThatIsNoIconAddsNothing) {
    const std::string path = TempPath("not.ico");
    // The second file has a valid icon header that announces two images, but it ends two bytes
    // into the first directory entry, which should take 16. The loader has to check the length
    // before it reads the entries.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files = {
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"a directory cut short", {0, 0, 1, 0, 2, 0, 16, 16}},
    };
    for (const auto& [name, bytes] : files) {
        WriteFile(path, bytes);
        cCRVNImageSet set;
        MakeSet(set, {16, 32});
        EXPECT_FALSE(set.AddFromIconFile(path)) << name;
        EXPECT_EQ(set.ImageCount(), 0) << name;
    }
    std::filesystem::remove(path);
}

// Each refusal of a file says its own reason, never the one a call before it left.
TEST_F(ImageSet, AFileThatDoesNotLoadSaysWhy) {
    const std::string text = TempPath("text.svg"), fifo = TempPath("pipe.svg");
    WriteFile(text, {'h', 'e', 'l', 'l', 'o'});
    // Nothing ever writes to this pipe. A loader that opened it for reading in the ordinary
    // blocking way would hang the test, so the kind of file has to be found out before the
    // contents are read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string file;
        const char* svgReason;   // AddFromSvgFile's
        const char* iconReason;  // AddFromIconFile's
    } cases[] = {
        {"no such file", TempPath("none.svg"), "file not found", "file not found"},
        {"a folder", std::filesystem::temp_directory_path(), "not a regular file", "not a regular file"},
        {"a pipe", fifo, "not a regular file", "not a regular file"},
        {"neither SVG nor icon", text, "not an SVG document", "icon directory"},
    };
    cCRVNImageSet set;
    // One set serves all the cases, since none of them may add an image; the count after the loop
    // confirms that for the whole run.
    MakeSet(set, {16});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plants a reason that matches none of the expected ones. A refusal that set no reason of
        // its own would leave this text in place and fail the search below.
        SetLastErrorWithReason(ERROR_NOT_ENOUGH_MEMORY, "a reason left by the call before");
        EXPECT_FALSE(set.AddFromSvgFile(c.file));
        EXPECT_NE(LastErrorText().find(c.svgReason), std::string::npos) << LastErrorText();
        // Planted again because the SVG call has just stored its own reason. For the first three
        // files both loaders expect the same text, so without this the icon call could pass on the
        // SVG call's reason.
        SetLastErrorWithReason(ERROR_NOT_ENOUGH_MEMORY, "a reason left by the call before");
        EXPECT_FALSE(set.AddFromIconFile(c.file));
        EXPECT_NE(LastErrorText().find(c.iconReason), std::string::npos) << LastErrorText();
    }
    EXPECT_EQ(set.ImageCount(), 0);
    std::filesystem::remove(text);
    std::filesystem::remove(fifo);
}

// Which strips are offered to a set of sizes 2, 4 and 8, and the letters each size holds
// afterwards.
struct StripCase {
    const char* name;
    std::map<std::int32_t, std::string> strips;
    bool added;
    const char* letters;
};

// The strips carry different letters, so the letters found in a size tell which strip it was made
// from. With strips for 4 and 8, size 2 reads CD and not EF: it takes the nearest larger strip,
// not the largest. A refused call leaves every size empty, including those whose own strip was
// good.
TEST_F(ImageSet, StripsPerSizeFillTheirSizesAndTheRestIsScaledFromTheNearestLarger) {
    const StripCase cases[] = {
        {"a strip for every size", {{2, "AB"}, {4, "CD"}, {8, "EF"}}, true, "2:AB 4:CD 8:EF "},
        {"the smallest from the middle one", {{4, "CD"}, {8, "EF"}}, true, "2:CD 4:CD 8:EF "},
        {"the middle from the largest", {{2, "AB"}, {8, "EF"}}, true, "2:AB 4:EF 8:EF "},
        {"every size from the smallest, enlarged", {{2, "AB"}}, true, "2:AB 4:AB 8:AB "},
        {"strips of different counts", {{2, "AB"}, {8, "E"}}, false, "2: 4: 8: "},
        {"a size the set lacks", {{4, "CD"}, {16, "EF"}}, false, "2: 4: 8: "},
        {"no bitmap", {{8, ""}}, false, "2: 4: 8: "},
    };
    for (const StripCase& c : cases) {
        cCRVNImageSet set;
        MakeSet(set, {2, 4, 8});
        EXPECT_EQ(AddStrips(set, c.strips, "first"), c.added) << c.name;
        EXPECT_EQ(LettersBySize(set), c.letters) << c.name;
        if (c.added) {
            // A key names one image, so the strip's first image gets it and the second stays
            // without.
            EXPECT_EQ(SetKeys(set), (Strings{"first", ""})) << c.name;
        }
    }
}

TEST_F(ImageSet, StripFilesLoadOnePerSizeAndKeepTheirAlpha) {
    // Two 4 x 4 cells: red with a clear corner, then green; the same at 8 x 8.
    const auto strip = [](int cell) {
        // Two cells side by side make a picture 2 * cell wide and cell high. Row y therefore
        // starts at y * 2 * cell: with cells of 4, the second row begins at index 8.
        Pixels px(std::size_t(cell) * 2 * std::size_t(cell));
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < 2 * cell; ++x)
                px[std::size_t(y * 2 * cell + x)] = x < cell ? 0xFFFF0000u : 0xFF00FF00u;
        px[0] = 0;  // clear: in a 32-bit set the alpha is the mask, whatever lBackColor
        return platform::EncodePng(2 * cell, cell, px, platform::PngForm::Rgba8);
    };
    const std::string small = TempPath("toolbar-4.png"), large = TempPath("toolbar-8.png");
    WriteFile(small, strip(4));
    WriteFile(large, strip(8));
    cCRVNImageSet set;
    MakeSet(set, {4, 8}, 32);
    // Neither call nor file says how many images there are; the count of 2 comes from cutting a
    // picture twice as wide as the cell.
    EXPECT_TRUE(set.AddFromFiles({{4, small}, {8, large}}, IMAGE_BITMAP, "red"));
    EXPECT_EQ(set.ImageCount(), 2);
    for (std::int32_t s : {4, 8}) {
        // The white background is what shows through a clear pixel, so the corner test tells clear
        // from black, the colour stored there.
        Surface surface(s, s, kWhite);
        ImageList_Draw(set.List(s)->hIml(), 0, surface.dc(), 0, 0, ILD_TRANSPARENT);
        EXPECT_EQ(surface.Pixel(0, 0), kWhite) << s << ": the clear corner";
        // The last pixel of the first cell, next to where green begins. Red here shows that the
        // strip was cut at the right column for this size.
        EXPECT_EQ(surface.Pixel(s - 1, s - 1), RGB(255, 0, 0)) << s;
    }
    // The file for size 4 is good and would load by itself. One file that fails has to refuse the
    // whole call, or the sizes would end up with different counts.
    EXPECT_FALSE(set.AddFromFiles({{4, small}, {8, TempPath("none.png")}}, IMAGE_BITMAP))
        << "a file that does not load";
    const std::string fifo = TempPath("toolbar-8.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(set.AddFromFiles({{4, small}, {8, fifo}}, IMAGE_BITMAP))
        << "a pipe, never waited on for a writer";
    std::filesystem::remove(fifo);
    // Checked after both refusals: the two images of the first call are still there and nothing
    // has joined them.
    EXPECT_EQ(set.ImageCount(), 2);
    std::filesystem::remove(small);
    std::filesystem::remove(large);
}

// One source picture for the size `from`, and how the image made from it for the size `to` looks.
struct ScaledCase {
    const char* name;
    int depth;
    int from, to;
    // The colour passed as transparent. It is kCyan where magenta itself has to count as an opaque
    // colour.
    COLORREF mask;
    std::vector<COLORREF> source;  // kMagenta: transparent
    std::vector<COLORREF> drawn;   // on white
};

// What the set makes is what the filter gives, after the list's own mask rules: below 32
// bits a pixel shows where its alpha is at least half; 32 bits keep the alpha.
TEST_F(ImageSet, AMissingSizeIsMadeByTheFilterFromTheListsOwnPixels) {
    // At 32 bits, red with two of four pixels opaque has alpha 128, which leaves 255 - 128 = 127
    // of the white in green and blue. One of four gives 63.75, stored as 64, and leaves 191. At 24
    // bits the same blocks are fully red and fully clear, because 128 reaches half and 64 does
    // not.
    constexpr COLORREF M = kMagenta, W = kWhite, R = RGB(255, 0, 0), K = RGB(0, 0, 0);
    const ScaledCase cases[] = {
        // Masked pixels are stored black: an average that counted them would darken the
        // red block to (128, 0, 0); one opaque pixel of four is under half and stays clear.
        {"4 to 2 by the box", 24, 4, 2, M,
         {R, M, K, W,
          M, R, W, K,
          M, M, K, K,
          M, R, K, K},
         {R, RGB(128, 128, 128),
          W, K}},
        // A 32-bit set keeps the partial alpha: red at 128 and at 64 over white.
        {"4 to 2 by the box, 32 bits", 32, 4, 2, M,
         {R, M, K, W,
          M, R, W, K,
          M, M, K, K,
          M, R, K, K},
         {RGB(255, 127, 127), RGB(128, 128, 128),
          RGB(255, 191, 191), K}},
        {"3 to 2 by Catmull-Rom", 24, 3, 2, M,
         {K, RGB(128, 128, 128), W,
          K, RGB(128, 128, 128), W,
          K, RGB(128, 128, 128), W},
         {RGB(36, 36, 36), RGB(219, 219, 219),
          RGB(36, 36, 36), RGB(219, 219, 219)}},
        // All opaque, so the list masks the result by colour: by one no pixel has.
        {"an opaque magenta stays", 24, 2, 1, kCyan, {M, M, M, M}, {M}},
        {"an opaque magenta stays, 32 bits", 32, 2, 1, kCyan, {M, M, M, M}, {M}},
    };
    for (const ScaledCase& c : cases) {
        cCRVNImageSet set;
        MakeSet(set, {c.to, c.from}, c.depth);
        const HBITMAP source = BitmapOf(c.from, c.from, c.source);
        // A bitmap is given for the larger size alone, so the smaller one can only come from
        // scaling.
        EXPECT_TRUE(set.AddFromHandles({{c.from, source}}, IMAGE_BITMAP, Variant::Missing(), c.mask))
            << c.name;
        // Deleted before the drawing below, which therefore depends on the pixels the lists keep
        // themselves.
        DeleteObject(source);
        Surface surface(c.to, c.to, W);
        // Draws through the platform list directly, with an index from 0, so the comparison sees
        // the stored image without the set's own choice of size.
        ImageList_Draw(set.List(c.to)->hIml(), 0, surface.dc(), 0, 0, ILD_TRANSPARENT);
        EXPECT_EQ(surface.Pixels(), c.drawn) << c.name;
    }
}

// ---- keeping the sizes in step -------------------------------------------------------------

void MakeABCD(cCRVNImageSet& set) {
    // The common starting point of the tests below: four images in two sizes, with a to d as their
    // keys. Both sizes get their own bitmap, so the start does not depend on scaling.
    MakeSet(set, {4, 8});
    // One call per letter, because a single strip of four would give a key to its first image
    // only.
    for (char l : std::string("ABCD")) {
        const std::string s(1, l);
        ASSERT_TRUE(AddStrips(set, {{4, s}, {8, s}}, std::string(1, char(l - 'A' + 'a'))));
    }
}

// One change to the set MakeABCD makes, with the letters and keys expected after it.
struct StepCase {
    const char* name;
    // Whatever the change returns is dropped. An add that is refused without an error shows up as
    // unchanged letters and keys.
    std::function<void(cCRVNImageSet&)> change;
    // Nothing() also covers calls that simply return false, such as strips of different counts. An
    // unknown key or position raises NoSuchImage() instead.
    Raised raised;
    // A single string for both sizes, since they have to agree after a change and after a refusal
    // alike.
    const char* letters;
    Strings keys;
};

// Each case starts from a fresh set, so none depends on the one before it. A key already in use
// does not stop an add: the image goes in and its key stays empty.
TEST_F(ImageSet, EveryChangeAppliesToEverySizeOrToNone) {
    const Strings abcd = {"a", "b", "c", "d"};
    const StepCase cases[] = {
        {"remove by key", [](auto& s) { s.RemoveImage("b"); }, Nothing(), "ACD", {"a", "c", "d"}},
        {"remove by position", [](auto& s) { s.RemoveImage(1); }, Nothing(), "BCD", {"b", "c", "d"}},
        {"swap", [](auto& s) { s.SwapOrCopyImage("a", "d"); }, Nothing(), "DBCA", {"d", "b", "c", "a"}},
        {"copy", [](auto& s) { s.SwapOrCopyImage(1, 4, 0); }, Nothing(), "DBCD", {"d", "b", "c", "a"}},
        {"move the first to the end", [](auto& s) { s.MoveImage("a"); }, Nothing(), "BCDA",
         {"b", "c", "d", "a"}},
        {"move the last to the front", [](auto& s) { s.MoveImage("d", 1); }, Nothing(), "DABC",
         {"d", "a", "b", "c"}},
        {"insert in front of c", [](auto& s) { AddStrips(s, {{4, "E"}, {8, "E"}}, "e", "c"); },
         Nothing(), "ABECD", {"a", "b", "e", "c", "d"}},
        {"insert a strip of two made from the larger", [](auto& s) { AddStrips(s, {{8, "EF"}}, "e", 1); },
         Nothing(), "EFABCD", {"e", "", "a", "b", "c", "d"}},
        {"append", [](auto& s) { AddStrips(s, {{4, "E"}}, "e"); }, Nothing(), "ABCDE",
         {"a", "b", "c", "d", "e"}},
        {"a key in use is not stored", [](auto& s) { AddStrips(s, {{8, "E"}}, "a"); }, Nothing(),
         "ABCDE", {"a", "b", "c", "d", ""}},
        {"key change", [](auto& s) { s.ItemKey(2, "x"); }, Nothing(), "ABCD", {"a", "x", "c", "d"}},
        {"strips of different counts", [](auto& s) { AddStrips(s, {{4, "E"}, {8, "EF"}}); },
         Nothing(), "ABCD", abcd},
        {"replace from the larger size", [](auto& s) { ReplaceFrom(s, "b", {{8, "E"}}); },
         Nothing(), "AECD", abcd},
        {"replace the last from a strip's first image",
         [](auto& s) { ReplaceFrom(s, 4, {{4, "EF"}, {8, "EF"}}); }, Nothing(), "ABCE", abcd},
        {"replace from strips of different counts",
         [](auto& s) { ReplaceFrom(s, "a", {{4, "E"}, {8, "EF"}}); }, Nothing(), "ABCD", abcd},
        {"replace an unknown key", [](auto& s) { ReplaceFrom(s, "zz", {{8, "E"}}); },
         NoSuchImage(), "ABCD", abcd},
        {"remove an unknown key", [](auto& s) { s.RemoveImage("zz"); }, NoSuchImage(), "ABCD", abcd},
        {"swap past the end", [](auto& s) { s.SwapOrCopyImage(1, 5); }, NoSuchImage(), "ABCD", abcd},
        {"move before an unknown key", [](auto& s) { s.MoveImage(1, "zz"); }, NoSuchImage(), "ABCD",
         abcd},
        {"add in front of an unknown key", [](auto& s) { AddStrips(s, {{8, "E"}}, "e", "zz"); },
         NoSuchImage(), "ABCD", abcd},
        {"add with a null key", [](auto& s) { AddStrips(s, {{8, "E"}}, Variant::Null()); },
         HostError(94), "ABCD", abcd},
    };
    for (const StepCase& c : cases) {
        cCRVNImageSet set;
        MakeABCD(set);
        // RaisedBy turns the error into a value, so the checks below still run and show that a
        // call which raised has changed nothing.
        EXPECT_EQ(RaisedBy([&] { c.change(set); }), c.raised) << c.name;
        EXPECT_EQ(LettersBySize(set), SameLetters(set, c.letters)) << c.name;
        // A copy treats keys and images differently: copying the fourth image over the first gives
        // the letters DBCD, yet the two keys change places and read d, b, c, a.
        EXPECT_EQ(SetKeys(set), c.keys) << c.name;
        EXPECT_EQ(set.Keys(), c.keys) << c.name;
    }
}

// A size whose image cannot be made (no handle left for the pictures it is made through)
// takes out again what the sizes before it added.
TEST_F(ImageSet, AnAddThatFailsInOneSizeIsUndoneInTheOthers) {
    cCRVNImageSet set;
    MakeABCD(set);
    // Made before any limit applies, so the handles that run out are those the add itself needs.
    // Size 4 has no strip and has to be scaled from size 8.
    const Strips strips({{8, "EF"}});
    bool added = false;
    // Gives one more free slot each round, so the add breaks off at different points on its way.
    // The loop ends at the first success, since the set is then no longer ABCD.
    for (std::uint32_t slots = 0; !added && slots < 16; ++slots) {
        {
            // The limit covers the add alone. It ends with this block, before the letters are read
            // back below.
            platform::HandleTableLimit limit(slots);
            added = set.AddFromHandles(strips.handles(), IMAGE_BITMAP, "e", kMagenta, "b");
        }
        const char* letters = added ? "AEFBCD" : "ABCD";
        EXPECT_EQ(LettersBySize(set), SameLetters(set, letters)) << slots << " slots";
        EXPECT_EQ(SetKeys(set).size(), added ? 6u : 4u) << slots << " slots";
    }
    // Without this the loop could pass on failures alone, never showing that the add works once
    // there is room.
    EXPECT_TRUE(added);
    // Two images went in front of b, so e stands second, which is index 1.
    EXPECT_EQ(set.ItemIndex("e"), 1);
}

// The set's adds stop at the lists' limit as the list's own do: 6, and no list changed.
TEST_F(ImageSet, AnAddPastTheLimitRaises6AndChangesNoSize) {
    cCRVNImageSet set;
    MakeSet(set, {1, 2});
    // 4 * 8191 = 32764 images without keys. The pair added next takes positions 32765 and 32766,
    // which puts "b" at index 32764 and leaves room for one more below the limit of 32767.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(AddStrips(set, {{1, std::string(8191, 'A')}}));
    ASSERT_TRUE(AddStrips(set, {{1, "BC"}}, "b"));
    ASSERT_EQ(set.ImageCount(), 32766);
    const std::string icon = TempPath("limit.ico");
    // The icon has an entry for size 2 alone; size 1 would have to be scaled from it.
    WriteFile(icon, IconFileOf({{2, 'D'}}));
    struct Case {
        const char* name;
        // How many more images fit when the case runs. Cases with room for 1 come first, because
        // filling the last place is not taken back.
        int room;
        std::function<bool()> add;
    } cases[] = {
        {"two appended", 1, [&] { return AddStrips(set, {{1, "XY"}, {2, "XY"}}, "x"); }},
        {"two inserted", 1, [&] { return AddStrips(set, {{2, "XY"}}, "x", 1); }},
        {"an icon file", 0, [&] { return set.AddFromIconFile(icon, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the last place, so that even the single image of an icon file is one too many.
        if (c.room == 0 && set.ImageCount() < 32767) {
            ASSERT_TRUE(AddStrips(set, {{1, "D"}}));
        }
        const std::int32_t before = set.ImageCount();
        EXPECT_EQ(RaisedBy([&] { c.add(); }), HostError(6));
        // Counts in the platform's own lists, one size at a time, so a size that had kept part of
        // the add would show.
        for (std::int32_t size : {1, 2}) EXPECT_EQ(ImageList_GetImageCount(set.List(size)->hIml()), before);
        // An insert at the front that was left in place would have pushed b back by two.
        EXPECT_EQ(set.ItemIndex("b"), 32764);
        EXPECT_FALSE(set.KeyExists("x"));
    }
    std::remove(icon.c_str());
}

// 2000 images of one pixel enlarged to 2048 would be 8 * 10^9 pixels: refused before any
// memory is taken, and the small size given back its state.
TEST_F(ImageSet, AnEnlargementPastTheLargestBitmapAddsNothing) {
    cCRVNImageSet set;
    MakeSet(set, {1, 2048});
    const HBITMAP strip = LetterStrip(std::string(2000, 'A'), 1);
    // Returns false and raises nothing: 2000 images are well within the count limit, and it is the
    // size of the enlarged picture that is refused.
    EXPECT_FALSE(set.AddFromHandles({{1, strip}}, IMAGE_BITMAP, "k", kMagenta));
    DeleteObject(strip);
    // Size 1 could have taken the strip just as it is. It has to be empty too, or the two lists
    // would be out of step.
    EXPECT_EQ(set.List(1)->ImageCount(), 0);
    EXPECT_EQ(set.List(2048)->ImageCount(), 0);
}

TEST_F(ImageSet, CreateSortsTheSizesAndRefusesWhatAListRefuses) {
    cCRVNImageSet set;
    // The repeated 16 becomes one list, and the sizes come back in ascending order.
    EXPECT_TRUE(set.Create({48, 16, 24, 16}));
    EXPECT_EQ(set.Sizes(), (std::vector<std::int32_t>{16, 24, 48}));
    EXPECT_EQ(set.List(24)->IconSizeX(), 24);
    // A size that is not in the set gives null, not the nearest list.
    EXPECT_EQ(set.List(32), nullptr);
    cCRVNImageSet moved = std::move(set);
    EXPECT_EQ(moved.List(24)->IconSizeX(), 24) << "the lists go with a move";
    EXPECT_TRUE(set.Sizes().empty());
    EXPECT_FALSE(set.Create({}));
    // 16 is a good size and 0 is not, so a list that was made for 16 before the refusal must not
    // remain.
    EXPECT_FALSE(set.Create({16, 0}));
    EXPECT_TRUE(set.Sizes().empty()) << "a failed Create leaves no lists";
    EXPECT_EQ(set.ImageCount(), 0);
    // A set without lists refuses an add by returning false, while asking for one of its images
    // raises an error.
    EXPECT_FALSE(AddStrips(set, {{16, "A"}}));
    EXPECT_EQ(RaisedBy([&] { set.ItemIndex(1); }), NoSuchImage());
    EXPECT_EQ(RaisedBy([&] { set.ItemKey(1, "k"); }), NoSuchImage());
}

// ---- drawing -----------------------------------------------------------------------------

struct RatioCase {
    // The size asked for, before the ratio is applied; `size` is the list expected to serve it.
    std::int32_t wanted;
    double ratio;
    std::int32_t size;
};

TEST_F(ImageSet, DrawingTakesTheSmallestSizeAtLeastTheWantedTimesTheRatio) {
    cCRVNImageSet set;
    MakeSet(set, {16, 24, 32, 48});
    // Each size its own colour, so the drawing tells which size it came from.
    ASSERT_TRUE(AddStrips(set, {{16, "A"}, {24, "B"}, {32, "C"}, {48, "D"}}, "k"));
    const std::map<std::int32_t, char> letterOf = {{16, 'A'}, {24, 'B'}, {32, 'C'}, {48, 'D'}};
    // 24 at 1.25 needs 30 pixels and takes 32; 20 at 1.6 needs exactly 32 and takes it. 48 at 2
    // needs 96, more than the set has, so the largest serves. 1 at 1e300 gives a product no
    // integer type can hold, and still has to end at 48.
    const RatioCase cases[] = {
        {24, 1, 24}, {24, 1.25, 32}, {24, 1.5, 48}, {24, 2, 48},
        {16, 1.5, 24}, {16, 1.25, 24}, {30, 1.1, 48}, {20, 1.6, 32}, {25, 1.12, 32},
        {48, 2, 48}, {8, 1, 16}, {1, 1e300, 48},
    };
    for (const RatioCase& c : cases) {
        EXPECT_EQ(set.SizeFor(c.wanted, c.ratio), c.size) << c.wanted << " at " << c.ratio;
        // Larger than the largest size, so no drawing is cut off and the count below covers the
        // whole image.
        Surface surface(64, 64, kWhite);
        set.DrawImage("k", surface.dc(), 0, 0, c.wanted, c.ratio);
        std::int32_t painted = 0;
        // Each comparison adds 1 or 0. An image drawn from size 32 at its own size paints 32 * 32
        // = 1024 pixels of its letter's colour; another list or a stretched drawing would give
        // another count.
        for (COLORREF p : surface.Pixels()) painted += p == LetterColour(letterOf.at(c.size));
        EXPECT_EQ(painted, c.size * c.size) << c.wanted << " at " << c.ratio;
    }
    // NaN compares false with everything, so a plain test for a ratio at or below 0 would let it
    // through; infinity passes such a test as well. Both have to raise 5 like zero and negative
    // ratios.
    for (double ratio : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(RaisedBy([&] { set.SizeFor(24, ratio); }).number, 5) << ratio;
    EXPECT_EQ(RaisedBy([&] { set.SizeFor(0); }).number, 5);
    // 25 x 1.12 is 28.000000000000004 in binary fractions: still 28 pixels.
    cCRVNImageSet odd;
    // With 28 in the set, rounding the product straight up would ask for 29 and land on 48.
    MakeSet(odd, {16, 28, 48});
    EXPECT_EQ(odd.SizeFor(25, 1.12), 28);
    Surface surface(4, 4);
    EXPECT_EQ(RaisedBy([&] { set.DrawImage("zz", surface.dc(), 0, 0, 24); }), NoSuchImage());
}

TEST_F(ImageSet, EveryLookIsTheChosenSizesOwn) {
    cCRVNImageSet set;
    // A wanted size of 4 at ratio 2.0 needs 8 pixels, so the draws below have to come from the
    // larger list, although 4 is a size of the set too.
    MakeSet(set, {4, 8});
    std::vector<COLORREF> holed(64, LetterColour('D'));
    // One transparent pixel, so that each look is compared where the background shows as well as
    // where the image covers it.
    holed[0] = kMagenta;
    const HBITMAP large = BitmapOf(8, 8, holed);
    ASSERT_TRUE(set.AddFromHandles({{8, large}}, IMAGE_BITMAP, "k", kMagenta));
    cCRVNImageList own;  // the same image in a list of its own
    own.IconSizeX(8);
    own.IconSizeY(8);
    // The same depth MakeSet uses by default. A different one could store the pixels differently
    // and spoil the comparison.
    own.ColourDepth(24);
    ASSERT_TRUE(own.Create());
    ASSERT_TRUE(own.AddFromHandle(large, IMAGE_BITMAP, Variant::Missing(), kMagenta));
    DeleteObject(large);
    const struct {
        const char* name;
        bool selected, cut, disabled;
    } looks[] = {{"normal", false, false, false}, {"selected", true, false, false},
                 {"cut", false, true, false}, {"disabled", false, false, true}};
    // Drawing changes nothing: a set and the lists it gives out draw through const.
    const cCRVNImageSet& reading = set;
    for (const auto& look : looks) {
        // Three equal backgrounds, since the looks may mix with what is underneath: one for the
        // set, one for the separate list, one for the list the set gives out.
        Surface drawn(8, 8, kCyan), want(8, 8, kCyan), listed(8, 8, kCyan);
        reading.DrawImage("k", drawn.dc(), 0, 0, 4, 2.0, look.selected, look.cut, look.disabled);
        own.DrawImage(1, want.dc(), 0, 0, look.selected, look.cut, look.disabled);
        reading.List(8)->DrawImage(1, listed.dc(), 0, 0, look.selected, look.cut, look.disabled);
        EXPECT_EQ(drawn.Pixels(), want.Pixels()) << look.name;
        EXPECT_EQ(listed.Pixels(), want.Pixels()) << look.name;
    }
}

}  // namespace
}  // namespace ilt
