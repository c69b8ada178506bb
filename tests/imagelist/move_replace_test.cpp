// Moving an image to another place and replacing the picture of an image in place: the
// pictures and their keys stay together, every other image keeps its picture and key.
#include "imagelist_fixtures.h"

#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>
#include <corvane/platform/image_list.h>

#include <functional>

using namespace platform;

namespace ilt {
namespace {

using host::Variant;
using Strings = std::vector<std::string>;

// The suite shares its name with the method under test. Inside the bodies, il.MoveImage is the
// list's member.
class MoveImage : public ImageListTest {};

// Keys in the order of the letters A to E. A case that must leave the list alone expects this same
// vector back.
const Strings kAbcde = {"a", "b", "c", "d", "e"};

// One move on a fresh list ABCDE. src and before each hold a position counted from 1 or a key. A
// Missing before stands for the end, as 0 does. A text no key matches is tried as a position, so
// "2" and "5" move B in front of E.
struct MoveCase {
    const char* name;
    Variant src, before;
    Outcome outcome;
};

// The place is named by the order before the move, not after the source is taken out. Moving 1 in
// front of 5 gives BCDAE: A ends up fourth, still directly in front of E. An unknown source or
// place raises and changes neither pictures nor keys.
TEST_F(MoveImage, TheImageGoesInFrontOfTheOneNamedAndTheOthersShiftByOne) {
    const Variant end = Variant::Missing();
    const MoveCase cases[] = {
        {"first to the end", 1, end, {Nothing(), "BCDEA", {"b", "c", "d", "e", "a"}}},
        {"first to the end by 0", 1, 0, {Nothing(), "BCDEA", {"b", "c", "d", "e", "a"}}},
        {"first in front of the last", 1, 5, {Nothing(), "BCDAE", {"b", "c", "d", "a", "e"}}},
        {"last to the front", 5, 1, {Nothing(), "EABCD", {"e", "a", "b", "c", "d"}}},
        {"forward by keys", "b", "d", {Nothing(), "ACBDE", {"a", "c", "b", "d", "e"}}},
        {"back by keys", "d", "b", {Nothing(), "ADBCE", {"a", "d", "b", "c", "e"}}},
        {"a text that reads as a position", "2", "5", {Nothing(), "ACDBE", {"a", "c", "d", "b", "e"}}},
        {"onto itself", 3, "c", {Nothing(), "ABCDE", kAbcde}},
        {"in front of the one just behind it", 3, 4, {Nothing(), "ABCDE", kAbcde}},
        {"the last to the end", "e", end, {Nothing(), "ABCDE", kAbcde}},
        {"the one before the last to the end", 4, end, {Nothing(), "ABCED", {"a", "b", "c", "e", "d"}}},
        {"unknown source", "zz", 1, {NoSuchImage(), "ABCDE", kAbcde}},
        {"source 0", 0, 1, {NoSuchImage(), "ABCDE", kAbcde}},
        {"unknown place", 1, "zz", {NoSuchImage(), "ABCDE", kAbcde}},
        {"place past the end", 1, 6, {NoSuchImage(), "ABCDE", kAbcde}},
        {"a key that differs by case", "A", 2, {NoSuchImage(), "ABCDE", kAbcde}},
    };
    // Each case gets a list of its own, so no move builds on the result of an earlier one.
    for (const MoveCase& c : cases) {
        cCRVNImageList il;
        MakeList(il, "ABCDE", kAbcde);
        ExpectOutcome(il, RaisedBy([&] { il.MoveImage(c.src, c.before); }), c.outcome, c.name);
        const Strings& keys = c.outcome.keys;
        // Looking a key up is checked apart from the order of the keys. ItemIndex counts from 0
        // while the moves count from 1, so after "first to the end" the key "a" must give 4. Cases
        // that raise must still find all five keys where they were.
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(il.ItemIndex(keys[i]), std::int32_t(i)) << c.name << " key " << keys[i];
    }
}

// Images added through the handle have no entry yet: they move as images without a key,
// and the image behind them keeps its own.
TEST_F(MoveImage, ImagesTheKeyTableLacksMoveWithoutAKey) {
    cCRVNImageList il;
    MakeList(il, "AB", {"a", "b"});
    const HBITMAP strip = LetterStrip("CD");
    // The call returns the index of the first image it added: 2 means C and D stand behind A and
    // B. The class's own add is bypassed, which leaves two keys for four images.
    ASSERT_EQ(ImageList_AddMasked(il.hIml(), strip, kMagenta), 2);
    DeleteObject(strip);
    // Position 4 is D, beyond the two stored keys. It arrives in front with an empty key, and "a"
    // and "b" must move up one place with A and B.
    ExpectOutcome(il, RaisedBy([&] { il.MoveImage(4, 1); }), {Nothing(), "DABC", {"", "a", "b", ""}},
                  "last to the front over a short table");
    // This starts from DABC, so the key "a" now names the second image. With no place given it
    // goes to the end, behind C, which has no key: the table must reach the fourth entry for "a"
    // to stay with A.
    ExpectOutcome(il, RaisedBy([&] { il.MoveImage("a"); }), {Nothing(), "DBCA", {"", "b", "", "a"}},
                  "then a keyed one to the end");
}

// Without a list, names are not looked up at all, so even "zz" raises nothing. Once a list exists,
// an empty one included, position 1 names no image and raises.
TEST_F(MoveImage, WithoutAListNothingHappensWhateverTheKeysName) {
    cCRVNImageList il;
    EXPECT_EQ(RaisedBy([&] { il.MoveImage("zz", 7); }), Nothing());
    MakeList(il);
    EXPECT_EQ(RaisedBy([&] { il.MoveImage(1); }), NoSuchImage()) << "an empty list";
}

class ReplaceImage : public ImageListTest {};

// Icons and cursors of the letters X and Y, made from a list of their own.
struct LetterIcons {
    HICON icon = 0;
    HCURSOR cursor = 0;
    LetterIcons() {
        // The list ends with the constructor. The icons taken from it are separate copies and stay
        // valid.
        cCRVNImageList source;
        MakeList(source, "XY");
        icon = source.ItemCopyOfIcon(1);
        const HICON y = source.ItemCopyOfIcon(2);
        ICONINFO info{};
        GetIconInfo(y, &info);
        // A false fIcon makes CreateIconIndirect build a cursor from the same two bitmaps.
        // GetIconInfo handed those out as copies and the cursor gets its own, so both are deleted
        // here together with the icon y.
        info.fIcon = 0;
        cursor = CreateIconIndirect(&info);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(y);
    }
    ~LetterIcons() {
        DestroyIcon(icon);
        DestroyCursor(cursor);
    }
};

struct ReplaceCase {
    const char* name;
    // Receives the one-cell bitmap, the two-cell bitmap and the icons, and returns what
    // ReplaceImage returned.
    std::function<bool(cCRVNImageList&, HBITMAP x, HBITMAP xy, const LetterIcons&)> replace;
    Raised raised;
    bool result;  // when nothing was raised
    const char* letters;
};

// Failure has two forms. A key or position that names no image raises, while an unusable handle,
// type or width returns false with nothing raised. Position 4 with handle 0 raises, so the image
// is looked up before the handle is judged.
TEST_F(ReplaceImage, TheNamedImageGetsThePictureAndKeepsItsKey) {
    const Strings keys = {"a", "b", "c"};
    const ReplaceCase cases[] = {
        {"bitmap at a position", [](auto& il, HBITMAP x, HBITMAP, auto&) { return il.ReplaceImage(2, x, IMAGE_BITMAP, kMagenta); }, Nothing(), true, "AXC"},
        {"first cell of a wide bitmap, by key", [](auto& il, HBITMAP, HBITMAP xy, auto&) { return il.ReplaceImage("c", xy, IMAGE_BITMAP, kMagenta); }, Nothing(), true, "ABX"},
        {"icon", [](auto& il, HBITMAP, HBITMAP, auto& i) { return il.ReplaceImage("a", i.icon, IMAGE_ICON); }, Nothing(), true, "XBC"},
        {"cursor", [](auto& il, HBITMAP, HBITMAP, auto& i) { return il.ReplaceImage(2, i.cursor, IMAGE_CURSOR); }, Nothing(), true, "AYC"},
        {"unknown key", [](auto& il, HBITMAP x, HBITMAP, auto&) { return il.ReplaceImage("zz", x, IMAGE_BITMAP); }, NoSuchImage(), false, "ABC"},
        {"position 0", [](auto& il, HBITMAP x, HBITMAP, auto&) { return il.ReplaceImage(0, x, IMAGE_BITMAP); }, NoSuchImage(), false, "ABC"},
        {"past the end, with handle 0", [](auto& il, HBITMAP, HBITMAP, auto&) { return il.ReplaceImage(4, 0, IMAGE_BITMAP); }, NoSuchImage(), false, "ABC"},
        {"handle 0", [](auto& il, HBITMAP, HBITMAP, auto&) { return il.ReplaceImage(1, 0, IMAGE_BITMAP); }, Nothing(), false, "ABC"},
        {"unknown type", [](auto& il, HBITMAP x, HBITMAP, auto&) { return il.ReplaceImage(1, x, 5); }, Nothing(), false, "ABC"},
        {"bitmap given as an icon", [](auto& il, HBITMAP x, HBITMAP, auto&) { return il.ReplaceImage(1, x, IMAGE_ICON); }, Nothing(), false, "ABC"},
        {"icon given as a bitmap", [](auto& il, HBITMAP, HBITMAP, auto& i) { return il.ReplaceImage(1, i.icon, IMAGE_BITMAP); }, Nothing(), false, "ABC"},
        {"bitmap narrower than an image",
         [](auto& il, HBITMAP, HBITMAP, auto&) {
             // One pixel short of a cell, so it holds no whole image. The result is kept in ok so
             // that the bitmap can be deleted before returning.
             const HBITMAP narrow = LetterStrip("X", kCell - 1);
             const bool ok = il.ReplaceImage(1, narrow, IMAGE_BITMAP);
             DeleteObject(narrow);
             return ok;
         },
         Nothing(), false, "ABC"},
    };
    const LetterIcons icons;
    // The same handles serve all the cases, which works only as long as ReplaceImage leaves the
    // caller's handles alive.
    const HBITMAP x = LetterStrip("X"), xy = LetterStrip("XY");
    for (const ReplaceCase& c : cases) {
        cCRVNImageList il;
        MakeList(il, "ABC", keys);
        // Starts as the opposite of what is expected, so a result that was never assigned cannot
        // pass.
        bool result = !c.result;
        ExpectOutcome(il, RaisedBy([&] { result = c.replace(il, x, xy, icons); }),
                      {c.raised, c.letters, keys}, c.name);
        // A raise leaves the lambda before the assignment, so result then says nothing about the
        // call.
        if (c.raised == Nothing()) {
            EXPECT_EQ(result, c.result) << c.name;
        }
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(il.ItemIndex(keys[i]), std::int32_t(i)) << c.name << " key " << keys[i];
    }
    DeleteObject(x);
    DeleteObject(xy);
}

// A checkerboard of P and Q whose top-left pixel is P.
TEST_F(ReplaceImage, TheMaskColourIsTakenAsAddFromHandleTakesIt) {
    std::vector<COLORREF> pixels(kCell * kCell);
    // Row plus column decides the letter: an even sum is P, an odd one Q. Pixel 0 has sum 0, which
    // puts P at the top left.
    for (int i = 0; i < kCell * kCell; ++i)
        pixels[std::size_t(i)] = LetterColour((i / kCell + i % kCell) % 2 ? 'Q' : 'P');
    const HBITMAP board = BitmapOf(kCell, kCell, pixels);
    const struct {
        const char* name;
        COLORREF lBackColor;
        // The letter whose pixels must come out clear, or 0 when the whole board stays opaque.
        char clear;
    } cases[] = {
        {"-1 takes the top-left pixel", cCRVNImageList::kTopLeftPixel, 'P'},
        {"a colour of its own", LetterColour('Q'), 'Q'},
        {"a colour it lacks", kMagenta, 0},
    };
    for (const auto& c : cases) {
        cCRVNImageList il;
        MakeList(il, "AB", {"a", "b"});
        ASSERT_TRUE(il.ReplaceImage(2, board, IMAGE_BITMAP, c.lBackColor)) << c.name;
        const Surface surface(kCell, kCell);
        il.DrawImage("b", surface.dc(), 0, 0);
        for (int i = 0; i < kCell * kCell; ++i) {
            const COLORREF p = pixels[std::size_t(i)];
            // Clear pixels show the white surface beneath. With -1, pixel 0 (P) reads white and
            // pixel 1 (Q) keeps its colour.
            EXPECT_EQ(surface.Pixel(i % kCell, i / kCell), c.clear && p == LetterColour(c.clear) ? kWhite : p)
                << c.name << " pixel " << i;
        }
        // Only the first image is compared as a letter, since the second is now a checkerboard.
        EXPECT_EQ(Letters(il).substr(0, 1), "A") << c.name;
    }
    DeleteObject(board);
}

// The bitmap's cells pass through the end of the list: a list at the class's limit of
// 32767 images is replaced in without an overflow, and keeps its count.
TEST_F(ReplaceImage, AListAtTheLimitTakesAReplacement) {
    cCRVNImageList il;
    MakeList(il, "A", {"a"});
    const HBITMAP b = LetterStrip("B");
    // A is already at index 0, so indexes 1 to 32766 bring the count to exactly 32767.
    for (int i = 1; i < 32767; ++i) ASSERT_EQ(ImageList_AddMasked(il.hIml(), b, kMagenta), i);
    DeleteObject(b);
    // Two cells wide: appended whole, it would take the count to 32769.
    const HBITMAP xy = LetterStrip("XY");
    bool result = false;
    EXPECT_EQ(RaisedBy([&] { result = il.ReplaceImage("a", xy, IMAGE_BITMAP, kMagenta); }), Nothing());
    DeleteObject(xy);
    EXPECT_TRUE(result);
    EXPECT_EQ(il.ImageCount(), 32767);
    // X comes from the first cell, and the B behind it shows that the second cell overwrote
    // nothing.
    EXPECT_EQ(Letters(il).substr(0, 2), "XB");
}

TEST_F(ReplaceImage, WithoutAListNothingHappensWhateverTheKeyNames) {
    cCRVNImageList il;
    const HBITMAP x = LetterStrip("X");
    // Starts true, so the false checked below must come from the call.
    bool result = true;
    EXPECT_EQ(RaisedBy([&] { result = il.ReplaceImage("zz", x, IMAGE_BITMAP); }), Nothing());
    EXPECT_FALSE(result);
    DeleteObject(x);
}

}  // namespace
}  // namespace ilt
